#include "capture/AccountCapturedInformation.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "kit/Text.h"

namespace orv::capture {

AccountCapturedInformation AccountCapturedInformation::make(Basic basic, std::vector<Product> products) {
  std::sort(products.begin(), products.end(),
                   [](const Product& a, const Product& b) { return a.product < b.product; });
  return AccountCapturedInformation{std::move(basic), std::move(products)};
}

bool AccountCapturedInformation::isComplete() const {
  std::set<std::string> keys;
  for (const Product& product : products) {
    keys.insert(product.product);
    if (product.rows.size() != 26) return false;
  }
  return keys == std::set<std::string>{"orvane20", "orvane_disk"};
}

std::optional<AccountCapturedInformation> AccountCapturedInformation::merging(
    const AccountCapturedInformation& newer) const {
  if (basic.account != newer.basic.account) return std::nullopt;
  std::map<std::string, Product> byKey;
  for (const Product& product : products) byKey.insert_or_assign(product.product, product);
  for (const Product& product : newer.products) byKey.insert_or_assign(product.product, product);
  std::vector<Product> merged;
  for (auto& entry : byKey) merged.push_back(std::move(entry.second));
  return make(newer.basic, std::move(merged));
}

kit::json::Value toJson(const AccountCapturedInformation::Basic& b) {
  return kit::json::ObjectWriter()
      .field("account", b.account)
      .field("creditType", b.creditType)
      .field("cashCredit", b.cashCredit)
      .field("market", b.market)
      .take();
}

void fromJson(const kit::json::Value& value, AccountCapturedInformation::Basic& b) {
  const kit::json::ObjectReader r(value);
  b.account = r.required<std::string>("account");
  b.creditType = r.required<std::string>("creditType");
  b.cashCredit = r.required<std::string>("cashCredit");
  b.market = r.required<std::string>("market");
}

kit::json::Value toJson(const AccountCapturedInformation::LimitRow& row) {
  return kit::json::ObjectWriter()
      .field("play", row.play)
      .field("rebate", row.rebate)
      .field("singleLimit", row.singleLimit)
      .field("periodLimit", row.periodLimit)
      .take();
}

void fromJson(const kit::json::Value& value, AccountCapturedInformation::LimitRow& row) {
  const kit::json::ObjectReader r(value);
  row.play = r.required<std::string>("play");
  row.rebate = r.required<std::string>("rebate");
  row.singleLimit = r.required<std::string>("singleLimit");
  row.periodLimit = r.required<std::string>("periodLimit");
}

kit::json::Value toJson(const AccountCapturedInformation::Product& p) {
  return kit::json::ObjectWriter().field("product", p.product).field("rows", p.rows).take();
}

void fromJson(const kit::json::Value& value, AccountCapturedInformation::Product& p) {
  const kit::json::ObjectReader r(value);
  p.product = r.required<std::string>("product");
  p.rows = r.required<std::vector<AccountCapturedInformation::LimitRow>>("rows");
}

kit::json::Value toJson(const AccountCapturedInformation& information) {
  return kit::json::ObjectWriter().field("basic", information.basic).field("products", information.products).take();
}

void fromJson(const kit::json::Value& value, AccountCapturedInformation& information) {
  const kit::json::ObjectReader r(value);
  information.basic = r.required<AccountCapturedInformation::Basic>("basic");
  information.products = r.required<std::vector<AccountCapturedInformation::Product>>("products");
}

bool AccountCapturedInformationContract::isComplete() const {
  return std::find(supportedProducts.begin(), supportedProducts.end(), product) != supportedProducts.end() &&
         request.isValid();
}

kit::json::Value toJson(const AccountCapturedInformationContract& c) {
  return kit::json::ObjectWriter()
      .field("product", c.product)
      .field("request", c.request)
      .field("observedAt", codec::dateToJson(c.observedAt))
      .take();
}

void fromJson(const kit::json::Value& value, AccountCapturedInformationContract& c) {
  const kit::json::ObjectReader r(value);
  c.product = r.required<std::string>("product");
  c.request = r.required<AccountCapturedRequestContract>("request");
  c.observedAt = r.required<DocumentDate>("observedAt").instant;
}

const std::vector<std::string>& AccountCapturedInformationValidation::expectedPlays() {
  static const std::vector<std::string> plays = [] {
    std::vector<std::string> out = {"大小", "单双", "极值大小", "大小单双"};
    for (int n = 0; n <= 13; ++n) out.push_back("和值" + std::to_string(n) + "," + std::to_string(27 - n));
    for (const char* play : {"色波", "豹子", "特码包三", "两面", "1-3球号", "龙虎和", "二字定位", "三字定位"}) {
      out.emplace_back(play);
    }
    return out;
  }();
  return plays;
}

namespace {

std::string withoutCommas(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ',') out += c;
  }
  return out;
}

bool withinCharacters(std::string_view text, std::size_t limit) { return kit::text::graphemeCount(text) <= limit; }

}  // namespace

std::optional<kit::Decimal> AccountCapturedInformationValidation::decimal(std::string_view text) {
  return kit::Decimal::parse(withoutCommas(text));
}

std::optional<std::int64_t> AccountCapturedInformationValidation::integer(std::string_view text) {
  std::string digits = withoutCommas(text);
  std::string_view rest = digits;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::string signedText = (negative ? "-" : "") + std::string(rest);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

bool AccountCapturedInformationValidation::isTrustworthy(const AccountCapturedInformation::Basic& basic) {
  for (const std::string* text : {&basic.account, &basic.creditType, &basic.cashCredit, &basic.market}) {
    if (text->empty() || !withinCharacters(*text, 160)) return false;
  }
  return decimal(basic.cashCredit).has_value();
}

bool AccountCapturedInformationValidation::isTrustworthy(const AccountCapturedInformation::LimitRow& row) {
  if (row.rebate.empty() || row.rebate.back() != '%') return false;
  if (!decimal(std::string_view(row.rebate).substr(0, row.rebate.size() - 1))) return false;
  if (!integer(row.singleLimit) || !integer(row.periodLimit)) return false;
  for (const std::string* text : {&row.play, &row.rebate, &row.singleLimit, &row.periodLimit}) {
    if (!withinCharacters(*text, 160)) return false;
  }
  return true;
}

bool AccountCapturedInformationValidation::isTrustworthy(const AccountCapturedInformation& information) {
  if (information.products.empty() || !isTrustworthy(information.basic)) return false;
  const std::set<std::string> expected(expectedPlays().begin(), expectedPlays().end());
  std::set<std::string> seen;
  for (const auto& product : information.products) {
    const auto& supported = AccountCapturedInformationContract::supportedProducts;
    if (std::find(supported.begin(), supported.end(), product.product) == supported.end()) return false;
    if (!seen.insert(product.product).second) return false;
    if (product.rows.size() != 26) return false;
    std::set<std::string> plays;
    for (const auto& row : product.rows) plays.insert(row.play);
    if (plays != expected) return false;
    for (const auto& row : product.rows) {
      if (!isTrustworthy(row)) return false;
    }
  }
  return true;
}

namespace {
constexpr std::array<std::pair<AccountInformationRefreshContractField, std::string_view>, 7> kRefreshFields = {{
    {AccountInformationRefreshContractField::approvedOrigin, "approvedOrigin"},
    {AccountInformationRefreshContractField::queryResultPath, "queryResultPath"},
    {AccountInformationRefreshContractField::memberInformationPath, "memberInformationPath"},
    {AccountInformationRefreshContractField::memberInformationMethod, "memberInformationMethod"},
    {AccountInformationRefreshContractField::orvane20RequestParameters, "orvane20RequestParameters"},
    {AccountInformationRefreshContractField::orvaneDiskRequestParameters, "orvaneDiskRequestParameters"},
    {AccountInformationRefreshContractField::memberInformationResponseMapping, "memberInformationResponseMapping"},
}};

std::string_view caseWord(const AccountInformationLoginRefreshError::Case& value) {
  switch (value.index()) {
    case 0:
      return "savedRequestContractIncomplete";
    case 1:
      return "adapterUnavailable";
    case 2:
      return "savedConfigurationMissing";
    default:
      return "incompleteInformation";
  }
}
}  // namespace

std::string_view toString(AccountInformationRefreshContractField field) {
  for (const auto& [f, word] : kRefreshFields) {
    if (f == field) return word;
  }
  return {};
}

std::optional<AccountInformationRefreshContractField> parseAccountInformationRefreshContractField(std::string_view text) {
  for (const auto& [f, word] : kRefreshFields) {
    if (word == text) return f;
  }
  return std::nullopt;
}

AccountInformationLoginRefreshError::AccountInformationLoginRefreshError(Case value)
    : kit::Error(std::string(caseWord(value))), value_(std::move(value)) {}

std::vector<AccountInformationRefreshContractField> AccountInformationLoginRefreshError::missingFields() const {
  if (const auto* incomplete = std::get_if<SavedRequestContractIncomplete>(&value_)) return incomplete->fields;
  return {AccountInformationRefreshContractField::orvane20RequestParameters,
          AccountInformationRefreshContractField::orvaneDiskRequestParameters};
}

}  // namespace orv::capture
