#include "strategy/ZipStoreWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "../support/TempDir.h"
#include "../support/ZipTestReader.h"

namespace orv::strategy {
namespace {

std::uint32_t zipLe32At(const std::string& bytes, std::size_t at) {
  return test::zip_test_detail::le(bytes, at, 4);
}

TEST(ZipStoreWriterTest, AnEmptyListIsTheBareEndRecord) {
  const std::string zip = ZipStoreWriter::archive({});
  ASSERT_EQ(zip.size(), 22u);
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x05\x06", 4));
  EXPECT_EQ(zip.substr(4), std::string(18, '\0'));
}

TEST(ZipStoreWriterTest, CrcIsTheStandardOneOfZipAndZlib) {
  EXPECT_EQ(ZipStoreWriter::crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(ZipStoreWriter::crc32(""), 0u);
  std::mt19937 random(78);
  for (const std::size_t size : {1u, 7u, 255u, 4096u, 65537u}) {
    std::string buffer(size, '\0');
    for (auto& c : buffer) c = static_cast<char>(random());
    const auto expected = ::crc32(0L, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(buffer.size()));
    EXPECT_EQ(ZipStoreWriter::crc32(buffer), expected) << size;
  }
}

TEST(ZipStoreWriterTest, HeadersOffsetsAndNamesFollowTheClassicLayout) {
  const std::vector<ZipStoreEntry> entries{{"a.txt", "hello"}, {"表/数据.xml", ""}, {"z", std::string("\0\x01\xFF", 3)}};
  const std::string zip = ZipStoreWriter::archive(entries);
  std::string why;
  const auto read = test::readStoredZip(zip, &why);
  ASSERT_TRUE(read) << why;
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].localOffset, 0u);
  EXPECT_EQ((*read)[1].localOffset, 30u + 5u + 5u);
  EXPECT_EQ((*read)[1].name, "表/数据.xml");
  EXPECT_EQ((*read)[1].data, "");
  EXPECT_EQ((*read)[2].data, std::string("\0\x01\xFF", 3));
  for (const auto& entry : *read) EXPECT_EQ(entry.flags, 0x0800);
  // The empty entry: CRC 0, sizes 0, the name counted in UTF-8 bytes (13), date 1980-01-01, time 0.
  const std::size_t second = (*read)[1].localOffset;
  EXPECT_EQ(zipLe32At(zip, second + 14), 0u);
  EXPECT_EQ(zipLe32At(zip, second + 18), 0u);
  EXPECT_EQ(test::zip_test_detail::le(zip, second + 26, 2), std::string("表/数据.xml").size());
  EXPECT_EQ(test::zip_test_detail::le(zip, second + 10, 2), 0u);
  EXPECT_EQ(test::zip_test_detail::le(zip, second + 12, 2), 0x21u);
  EXPECT_EQ(test::zip_test_detail::le(zip, 4, 2), 20u);
  // The same entries give the same bytes.
  EXPECT_EQ(ZipStoreWriter::archive(entries), zip);
}

TEST(ZipStoreWriterTest, UnzipTestsTheArchiveClean) {
  test::TempDir dir;
  const auto path = dir.path() / "parts.zip";
  std::string big(200000, 'x');
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  {
    std::ofstream out(path, std::ios::binary);
    out << ZipStoreWriter::archive(std::vector<ZipStoreEntry>{{"[Content_Types].xml", "<x/>"}, {"xl/big.bin", big}, {"名字.txt", "中"}});
  }
  const std::string command = "unzip -tqq '" + path.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(ZipStoreWriterTest, InputsPastTheClassicLimitsAreRefused) {
  const std::vector<ZipStoreEntry> tooMany(65536);
  EXPECT_THROW(ZipStoreWriter::archive(tooMany), kit::Error);
  const std::vector<ZipStoreEntry> atLimit(65535);
  EXPECT_EQ(test::readStoredZip(ZipStoreWriter::archive(atLimit))->size(), 65535u);
  const std::vector<ZipStoreEntry> longName{{std::string(65536, 'n'), "x"}};
  EXPECT_THROW(ZipStoreWriter::archive(longName), kit::Error);
}

}  // namespace
}  // namespace orv::strategy
