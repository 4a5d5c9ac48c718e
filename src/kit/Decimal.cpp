#include "kit/Decimal.h"

#include <algorithm>
#include <bit>
#include <ostream>
#include <utility>

namespace orv::kit {

namespace {

__extension__ using u128 = unsigned __int128;

constexpr std::array<u128, 39> kPow10 = [] {
  std::array<u128, 39> table{};
  u128 v = 1;
  for (auto& entry : table) {
    entry = v;
    v *= 10;
  }
  return table;
}();
constexpr u128 kLimit = kPow10[38];  // every coefficient lies below 10^38

// (2^127 - 1) / 10^d: the largest coefficient that may be scaled by 10^d and still be added to
// another coefficient below 2^127 without leaving 128 bits.
constexpr std::array<u128, 39> kMaxScaled = [] {
  std::array<u128, 39> table{};
  const u128 top = (u128{1} << 127) - 1;
  for (std::size_t d = 0; d < table.size(); ++d) table[d] = top / kPow10[d];
  return table;
}();

// Count of decimal digits; 0 for 0.
int digitCount(u128 v) noexcept {
  if (v == 0) return 0;
  const std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
  const int bits =
      hi != 0 ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(static_cast<std::uint64_t>(v));
  const int guess = (bits * 1233) >> 12;  // bits × log10(2), the count or one less
  return v >= kPow10[guess] ? guess + 1 : guess;
}

// Unsigned integer of up to 12 32-bit limbs (least significant first), for the few results that
// pass through more than 128 bits: wide products, far-apart sums, and division.
class Big {
 public:
  static constexpr int kCapacity = 12;

  Big() = default;
  explicit Big(u128 v) {
    for (int i = 0; i < 4; ++i) limb_[i] = static_cast<std::uint32_t>(v >> (32 * i));
    size_ = 4;
    trim();
  }

  bool isZero() const { return size_ == 0; }
  bool fitsU128() const { return size_ <= 4; }
  u128 toU128() const {
    u128 v = 0;
    for (int i = std::min(size_, 4) - 1; i >= 0; --i) v = (v << 32) | limb_[i];
    return v;
  }

  void mulSmall(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t p = std::uint64_t{limb_[i]} * m + carry;
      limb_[i] = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0) limb_[size_++] = static_cast<std::uint32_t>(carry);
  }

  void mulPow10(int k) {
    for (; k >= 9; k -= 9) mulSmall(1000000000u);
    if (k > 0) mulSmall(static_cast<std::uint32_t>(kPow10[k]));
  }

  // Divides in place; returns the remainder.
  std::uint32_t divSmall(std::uint32_t d) {
    std::uint64_t rem = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      const std::uint64_t cur = (rem << 32) | limb_[i];
      limb_[i] = static_cast<std::uint32_t>(cur / d);
      rem = cur % d;
    }
    trim();
    return static_cast<std::uint32_t>(rem);
  }

  static int compare(const Big& a, const Big& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i) {
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    }
    return 0;
  }

  static Big add(const Big& a, const Big& b) {
    Big r;
    std::uint64_t carry = 0;
    const int n = std::max(a.size_, b.size_);
    for (int i = 0; i < n; ++i) {
      const std::uint64_t s = std::uint64_t{a.limb_[i]} + b.limb_[i] + carry;
      r.limb_[i] = static_cast<std::uint32_t>(s);
      carry = s >> 32;
    }
    r.size_ = n;
    if (carry != 0) r.limb_[r.size_++] = static_cast<std::uint32_t>(carry);
    return r;
  }

  // a - b for a ≥ b.
  static Big sub(const Big& a, const Big& b) {
    Big r;
    std::int64_t borrow = 0;
    for (int i = 0; i < a.size_; ++i) {
      std::int64_t d = std::int64_t{a.limb_[i]} - b.limb_[i] - borrow;
      borrow = d < 0 ? 1 : 0;
      if (d < 0) d += std::int64_t{1} << 32;
      r.limb_[i] = static_cast<std::uint32_t>(d);
    }
    r.size_ = a.size_;
    r.trim();
    return r;
  }

  static Big mul(const Big& a, const Big& b) {
    Big r;
    for (int i = 0; i < a.size_; ++i) {
      std::uint64_t carry = 0;
      for (int j = 0; j < b.size_; ++j) {
        const std::uint64_t t = std::uint64_t{a.limb_[i]} * b.limb_[j] + r.limb_[i + j] + carry;
        r.limb_[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
      r.limb_[i + b.size_] = static_cast<std::uint32_t>(carry);
    }
    r.size_ = a.size_ + b.size_;
    r.trim();
    return r;
  }

  // Knuth's algorithm D (after Hacker's Delight, divmnu). v must not be zero.
  static void divmod(const Big& u, const Big& v, Big& q, Big& r) {
    q = Big();
    r = Big();
    const int m = u.size_;
    const int n = v.size_;
    if (m < n) {
      r = u;
      return;
    }
    if (n == 1) {
      q = u;
      r = Big(u128{q.divSmall(v.limb_[0])});
      return;
    }
    constexpr std::uint64_t b = std::uint64_t{1} << 32;
    const int s = std::countl_zero(v.limb_[n - 1]);
    std::array<std::uint32_t, kCapacity> vn{};
    std::array<std::uint32_t, kCapacity + 1> un{};
    for (int i = n - 1; i > 0; --i) {
      vn[i] = (v.limb_[i] << s) | static_cast<std::uint32_t>(std::uint64_t{v.limb_[i - 1]} >> (32 - s));
    }
    vn[0] = v.limb_[0] << s;
    un[m] = static_cast<std::uint32_t>(std::uint64_t{u.limb_[m - 1]} >> (32 - s));
    for (int i = m - 1; i > 0; --i) {
      un[i] = (u.limb_[i] << s) | static_cast<std::uint32_t>(std::uint64_t{u.limb_[i - 1]} >> (32 - s));
    }
    un[0] = u.limb_[0] << s;
    for (int j = m - n; j >= 0; --j) {
      const std::uint64_t top = (std::uint64_t{un[j + n]} << 32) | un[j + n - 1];
      std::uint64_t qhat = top / vn[n - 1];
      std::uint64_t rhat = top % vn[n - 1];
      while (qhat >= b || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
        --qhat;
        rhat += vn[n - 1];
        if (rhat >= b) break;
      }
      std::int64_t k = 0;
      std::int64_t t = 0;
      for (int i = 0; i < n; ++i) {
        const std::uint64_t p = qhat * vn[i];
        t = static_cast<std::int64_t>(un[i + j]) - k - static_cast<std::int64_t>(p & 0xFFFFFFFFu);
        un[i + j] = static_cast<std::uint32_t>(t);
        k = static_cast<std::int64_t>(p >> 32) - (t >> 32);
      }
      t = static_cast<std::int64_t>(un[j + n]) - k;
      un[j + n] = static_cast<std::uint32_t>(t);
      q.limb_[j] = static_cast<std::uint32_t>(qhat);
      if (t < 0) {
        q.limb_[j] -= 1;
        std::uint64_t c = 0;
        for (int i = 0; i < n; ++i) {
          const std::uint64_t sum = std::uint64_t{un[i + j]} + vn[i] + c;
          un[i + j] = static_cast<std::uint32_t>(sum);
          c = sum >> 32;
        }
        un[j + n] = static_cast<std::uint32_t>(un[j + n] + c);
      }
    }
    q.size_ = m - n + 1;
    q.trim();
    for (int i = 0; i < n - 1; ++i) {
      r.limb_[i] = (un[i] >> s) | static_cast<std::uint32_t>((std::uint64_t{un[i + 1]} << (32 - s)));
    }
    r.limb_[n - 1] = un[n - 1] >> s;
    r.size_ = n;
    r.trim();
  }

 private:
  void trim() {
    while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
  }

  std::array<std::uint32_t, kCapacity> limb_{};
  int size_ = 0;
};

int clampZeroExponent(std::int64_t e) {
  return static_cast<int>(std::clamp<std::int64_t>(e, Decimal::minExponent, 0));
}

}  // namespace

struct DecimalAccess {
  // coefficient < 10^38, exponent within range.
  static Decimal build(bool negative, u128 coefficient, int exponent) noexcept {
    Decimal d;
    d.lo_ = static_cast<std::uint64_t>(coefficient);
    d.hi_ = static_cast<std::uint64_t>(coefficient >> 64);
    if (coefficient == 0) {
      d.exponent_ = static_cast<std::int8_t>(clampZeroExponent(exponent));
    } else {
      d.exponent_ = static_cast<std::int8_t>(exponent);
      d.flags_ = negative ? Decimal::kNegative : 0;
    }
    return d;
  }

  // Completes an exact result ±mag × 10^e: strips zeros while the coefficient is too long, pads it
  // towards the preferred exponent (the smallest exponent of the operands), and moves it into the
  // exponent range. False when the exact value cannot be held.
  static bool finish(bool negative, u128 mag, std::int64_t e, std::int64_t preferred, Decimal& out) noexcept {
    if (mag == 0) {
      out = build(false, 0, clampZeroExponent(preferred));
      return true;
    }
    while (mag >= kLimit) {
      if (mag % 10 != 0) return false;
      mag /= 10;
      ++e;
    }
    const std::int64_t lowest = std::max<std::int64_t>(preferred, Decimal::minExponent);
    if (e > lowest) {
      const std::int64_t k = std::min<std::int64_t>(Decimal::maxDigits - digitCount(mag), e - lowest);
      mag *= kPow10[k];
      e -= k;
    }
    while (e < Decimal::minExponent) {
      if (mag % 10 != 0) return false;
      mag /= 10;
      ++e;
    }
    if (e > Decimal::maxExponent) {
      const std::int64_t need = e - Decimal::maxExponent;
      if (need > Decimal::maxDigits - digitCount(mag)) return false;
      mag *= kPow10[need];
      e = Decimal::maxExponent;
    }
    out = build(negative, mag, static_cast<int>(e));
    return true;
  }

  static bool finish(bool negative, Big mag, std::int64_t e, std::int64_t preferred, Decimal& out) noexcept {
    while (!mag.fitsU128() || mag.toU128() >= kLimit) {
      Big rest = mag;
      if (rest.divSmall(10) != 0) return false;
      mag = rest;
      ++e;
    }
    return finish(negative, mag.toU128(), e, preferred, out);
  }

  static bool add(const Decimal& a, const Decimal& b, bool negateB, Decimal& out,
                  DecimalErrorCode& why) noexcept {
    if (a.isNaN() || b.isNaN()) {
      why = DecimalErrorCode::notANumber;
      return false;
    }
    bool na = a.isNegative();
    bool nb = b.isNegative() != negateB && !b.isZero();
    u128 ca = a.coefficient();
    u128 cb = b.coefficient();
    std::int64_t ea = a.exponent_;
    std::int64_t eb = b.exponent_;
    const std::int64_t preferred = std::min(ea, eb);
    why = DecimalErrorCode::overflow;
    if (ca == 0) return finish(nb, cb, eb, preferred, out);
    if (cb == 0) return finish(na, ca, ea, preferred, out);
    if (ea < eb) {
      std::swap(na, nb);
      std::swap(ca, cb);
      std::swap(ea, eb);
    }
    std::int64_t d = ea - eb;
    if (d <= 38 && ca <= kMaxScaled[d]) {
      const u128 sa = ca * kPow10[d];
      if (na == nb) return finish(na, sa + cb, eb, preferred, out);
      if (sa >= cb) return finish(na, sa - cb, eb, preferred, out);
      return finish(nb, cb - sa, eb, preferred, out);
    }
    // Far apart: without trailing zeros, a gap of more than 38 digits leaves a sum of more than 38
    // digits; otherwise add in wide arithmetic.
    stripZeros(ca, ea);
    stripZeros(cb, eb);
    if (ea < eb) {
      std::swap(na, nb);
      std::swap(ca, cb);
      std::swap(ea, eb);
    }
    d = ea - eb;
    if (d > 38) return false;
    Big sa(ca);
    sa.mulPow10(static_cast<int>(d));
    const Big sb(cb);
    if (na == nb) return finish(na, Big::add(sa, sb), eb, preferred, out);
    if (Big::compare(sa, sb) >= 0) return finish(na, Big::sub(sa, sb), eb, preferred, out);
    return finish(nb, Big::sub(sb, sa), eb, preferred, out);
  }

  static bool multiply(const Decimal& a, const Decimal& b, Decimal& out, DecimalErrorCode& why) noexcept {
    if (a.isNaN() || b.isNaN()) {
      why = DecimalErrorCode::notANumber;
      return false;
    }
    why = DecimalErrorCode::overflow;
    const bool negative = a.isNegative() != b.isNegative();
    const std::int64_t e = std::int64_t{a.exponent_} + b.exponent_;
    if (a.hi_ == 0 && b.hi_ == 0) return finish(negative, u128{a.lo_} * b.lo_, e, e, out);
    return finish(negative, Big::mul(Big(a.coefficient()), Big(b.coefficient())), e, e, out);
  }

  static bool divide(const Decimal& a, const Decimal& b, Decimal& out, DecimalErrorCode& why) noexcept {
    if (a.isNaN() || b.isNaN()) {
      why = DecimalErrorCode::notANumber;
      return false;
    }
    if (b.isZero()) {
      why = DecimalErrorCode::divisionByZero;
      return false;
    }
    why = DecimalErrorCode::overflow;
    const std::int64_t ideal = std::int64_t{a.exponent_} - b.exponent_;
    const u128 ca = a.coefficient();
    const u128 cb = b.coefficient();
    if (ca == 0) {
      out = build(false, 0, clampZeroExponent(ideal));
      return true;
    }
    const bool negative = a.isNegative() != b.isNegative();
    // Scale the dividend so that the quotient has exactly 38 digits.
    std::int64_t k = 37 - digitCount(ca) + digitCount(cb);
    Big num(ca);
    Big den(cb);
    Big q;
    Big r;
    num.mulPow10(static_cast<int>(k));
    Big::divmod(num, den, q, r);
    if (Big::compare(q, Big(kPow10[37])) < 0) {
      ++k;
      num.mulSmall(10);
      Big::divmod(num, den, q, r);
    }
    std::int64_t e = ideal - k;
    if (e < Decimal::minExponent) {
      // Below the exponent range: round once, at exponent -128, from the exact quotient.
      const std::int64_t kk = ideal - Decimal::minExponent;
      e = Decimal::minExponent;
      num = Big(ca);
      den = Big(cb);
      if (kk >= 0) {
        num.mulPow10(static_cast<int>(kk));
      } else if (-kk <= 38) {
        den.mulPow10(static_cast<int>(-kk));
      } else {
        den = Big(kLimit);  // so far below that the quotient is 0 and less than half a unit
        den.mulPow10(2);
      }
      Big::divmod(num, den, q, r);
    }
    u128 quotient = q.toU128();
    const bool exact = r.isZero();
    if (!exact && Big::compare(Big::add(r, r), den) >= 0) ++quotient;
    if (quotient == kLimit) {
      quotient = kPow10[37];
      ++e;
    }
    if (exact) {
      while (e < ideal && quotient != 0 && quotient % 10 == 0) {
        quotient /= 10;
        ++e;
      }
    }
    return finish(negative, quotient, e, e, out);
  }

  // Rounds ±mag × 10^e (mag not zero) once to 38 significant digits, halves away from zero, and at
  // exponent -128 at the latest; false when the result lies above the exponent range.
  static bool finishRounded(bool negative, Big mag, std::int64_t e, Decimal& out) noexcept {
    int digits = 0;
    for (Big probe = mag; !probe.isZero(); probe.divSmall(10)) ++digits;
    std::int64_t target = e + std::max(0, digits - Decimal::maxDigits);
    target = std::max<std::int64_t>(target, Decimal::minExponent);
    std::int64_t drop = target - e;
    if (drop > digits) {  // far below the range: every digit goes, and they are less than half a unit
      out = build(false, 0, Decimal::minExponent);
      return true;
    }
    std::uint32_t last = 0;
    for (; drop > 0; --drop) last = mag.divSmall(10);
    if (last >= 5) mag = Big::add(mag, Big(u128{1}));
    u128 q = mag.toU128();
    if (q == kLimit) {
      q = kPow10[37];
      ++target;
    }
    if (q == 0) {
      out = build(false, 0, Decimal::minExponent);
      return true;
    }
    return finish(negative, q, target, target, out);
  }

  static bool roundingAdd(const Decimal& a, const Decimal& b, bool negateB, Decimal& out,
                          DecimalErrorCode& why) noexcept {
    if (add(a, b, negateB, out, why)) return true;
    if (why != DecimalErrorCode::overflow) return false;
    bool na = a.isNegative();
    bool nb = b.isNegative() != negateB && !b.isZero();
    u128 ca = a.coefficient();
    u128 cb = b.coefficient();
    std::int64_t ea = a.exponent_;
    std::int64_t eb = b.exponent_;
    stripZeros(ca, ea);
    stripZeros(cb, eb);
    std::int64_t topA = digitCount(ca) + ea;
    std::int64_t topB = digitCount(cb) + eb;
    if (topA < topB) {
      std::swap(na, nb);
      std::swap(ca, cb);
      std::swap(ea, eb);
      std::swap(topA, topB);
    }
    // A smaller operand wholly below the 38 digits of the result and the digit under them only
    // decides that something was dropped: one unit two places further down rounds the same way.
    if (topB < topA - Decimal::maxDigits - 1) {
      cb = 1;
      eb = topA - Decimal::maxDigits - 2;
    }
    if (ea < eb) {
      std::swap(na, nb);
      std::swap(ca, cb);
      std::swap(ea, eb);
    }
    Big sa(ca);
    sa.mulPow10(static_cast<int>(ea - eb));
    const Big sb(cb);
    Big sum;
    bool negative = na;
    if (na == nb) {
      sum = Big::add(sa, sb);
    } else if (Big::compare(sa, sb) >= 0) {
      sum = Big::sub(sa, sb);
    } else {
      sum = Big::sub(sb, sa);
      negative = nb;
    }
    why = DecimalErrorCode::overflow;
    if (sum.isZero()) {
      out = build(false, 0, clampZeroExponent(eb));
      return true;
    }
    return finishRounded(negative, sum, eb, out);
  }

  static bool roundingMultiply(const Decimal& a, const Decimal& b, Decimal& out,
                               DecimalErrorCode& why) noexcept {
    if (multiply(a, b, out, why)) return true;
    if (why != DecimalErrorCode::overflow) return false;
    const bool negative = a.isNegative() != b.isNegative();
    const std::int64_t e = std::int64_t{a.exponent_} + b.exponent_;
    return finishRounded(negative, Big::mul(Big(a.coefficient()), Big(b.coefficient())), e, out);
  }

  static void stripZeros(u128& c, std::int64_t& e) noexcept {
    if (c == 0) return;
    while (c % 10 == 0) {
      c /= 10;
      ++e;
    }
  }

  static bool rounded(const Decimal& x, std::int64_t scale, RoundingMode mode, Decimal& out,
                      DecimalErrorCode& why) noexcept {
    if (x.isNaN()) {
      why = DecimalErrorCode::notANumber;
      return false;
    }
    why = DecimalErrorCode::overflow;
    const std::int64_t target = -scale;
    u128 c = x.coefficient();
    std::int64_t e = x.exponent_;
    const bool negative = x.isNegative();
    if (c == 0) {
      out = build(false, 0, clampZeroExponent(target));
      return true;
    }
    if (e >= target) {
      const std::int64_t lowest = std::max<std::int64_t>(target, Decimal::minExponent);
      const std::int64_t k = std::min<std::int64_t>(Decimal::maxDigits - digitCount(c), e - lowest);
      out = build(negative, c * kPow10[k], static_cast<int>(e - k));
      return true;
    }
    const std::int64_t d = target - e;
    u128 q = 0;
    int half = -1;  // remainder compared with half a unit of the target: -1 below, 0 at, 1 above
    bool inexact = true;
    if (d <= 38) {
      q = c / kPow10[d];
      const u128 rem = c % kPow10[d];
      inexact = rem != 0;
      const u128 twice = rem * 2;
      half = twice < kPow10[d] ? -1 : (twice == kPow10[d] ? 0 : 1);
    }
    bool up = false;
    if (inexact) {
      switch (mode) {
        case RoundingMode::halfAwayFromZero:
          up = half >= 0;
          break;
        case RoundingMode::halfEven:
          up = half > 0 || (half == 0 && (q & 1) != 0);
          break;
        case RoundingMode::towardZero:
          up = false;
          break;
        case RoundingMode::awayFromZero:
          up = true;
          break;
        case RoundingMode::towardNegativeInfinity:
          up = negative;
          break;
        case RoundingMode::towardPositiveInfinity:
          up = !negative;
          break;
      }
    }
    if (up) ++q;
    if (q == 0) {
      out = build(false, 0, clampZeroExponent(target));
      return true;
    }
    return finish(negative, q, target, target, out);
  }
};

std::string_view toString(DecimalErrorCode code) noexcept {
  switch (code) {
    case DecimalErrorCode::overflow:
      return "overflow";
    case DecimalErrorCode::divisionByZero:
      return "divisionByZero";
    case DecimalErrorCode::notANumber:
      return "notANumber";
    case DecimalErrorCode::emptyText:
      return "emptyText";
    case DecimalErrorCode::invalidSyntax:
      return "invalidSyntax";
    case DecimalErrorCode::tooManyDigits:
      return "tooManyDigits";
    case DecimalErrorCode::exponentOutOfRange:
      return "exponentOutOfRange";
  }
  return "invalidSyntax";
}

DecimalError::DecimalError(DecimalErrorCode code) : Error(std::string(toString(code))), errorCode_(code) {}

std::optional<Decimal> Decimal::make(bool negative, Coefficient coefficient, int exponent) noexcept {
  if (coefficient >= kLimit) return std::nullopt;
  if (coefficient == 0) return DecimalAccess::build(false, 0, clampZeroExponent(exponent));
  if (exponent < minExponent || exponent > maxExponent) return std::nullopt;
  return DecimalAccess::build(negative, coefficient, exponent);
}

namespace {
std::optional<Decimal> refuse(DecimalErrorCode code, DecimalErrorCode* why) noexcept {
  if (why != nullptr) *why = code;
  return std::nullopt;
}
}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text, DecimalErrorCode* why) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end) return refuse(DecimalErrorCode::emptyText, why);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  u128 coefficient = 0;
  std::int64_t significant = 0;   // digits taken into the coefficient
  std::int64_t pendingZeros = 0;  // zeros after the last non-zero digit
  bool nonZeroSeen = false;
  bool tooMany = false;
  const auto feed = [&](int digit) {
    if (digit == 0) {
      if (nonZeroSeen) ++pendingZeros;
      return;
    }
    nonZeroSeen = true;
    if (tooMany || significant + pendingZeros + 1 > maxDigits) {
      tooMany = true;
      return;
    }
    coefficient = coefficient * kPow10[pendingZeros] * 10 + static_cast<unsigned>(digit);
    significant += pendingZeros + 1;
    pendingZeros = 0;
  };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::int64_t integerDigits = 0;
  std::int64_t fractionDigits = 0;
  for (; p != end && isDigit(*p); ++p, ++integerDigits) feed(*p - '0');
  if (p != end && *p == '.') {
    ++p;
    for (; p != end && isDigit(*p); ++p, ++fractionDigits) feed(*p - '0');
    if (fractionDigits == 0) return refuse(DecimalErrorCode::invalidSyntax, why);
  }
  if (integerDigits + fractionDigits == 0) return refuse(DecimalErrorCode::invalidSyntax, why);
  std::int64_t exponentText = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exponentNegative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      exponentNegative = *p == '-';
      ++p;
    }
    const char* const start = p;
    for (; p != end && isDigit(*p); ++p) {
      if (exponentText < 1'000'000'000) exponentText = exponentText * 10 + (*p - '0');  // saturates
    }
    if (p == start) return refuse(DecimalErrorCode::invalidSyntax, why);
    if (exponentNegative) exponentText = -exponentText;
  }
  if (p != end) return refuse(DecimalErrorCode::invalidSyntax, why);
  if (tooMany) return refuse(DecimalErrorCode::tooManyDigits, why);
  std::int64_t exponent = exponentText - fractionDigits;
  if (!nonZeroSeen) return DecimalAccess::build(false, 0, clampZeroExponent(exponent));
  // Keep the trailing zeros as given, as far as 38 digits allow.
  const std::int64_t kept = std::min<std::int64_t>(pendingZeros, maxDigits - significant);
  coefficient *= kPow10[kept];
  exponent += pendingZeros - kept;
  if (exponent > maxExponent) {
    const std::int64_t need = exponent - maxExponent;
    if (need > maxDigits - significant - kept) return refuse(DecimalErrorCode::exponentOutOfRange, why);
    coefficient *= kPow10[need];
    exponent = maxExponent;
  } else if (exponent < minExponent) {
    const std::int64_t need = minExponent - exponent;
    if (need > kept) return refuse(DecimalErrorCode::exponentOutOfRange, why);
    coefficient /= kPow10[need];
    exponent = minExponent;
  }
  return DecimalAccess::build(negative, coefficient, static_cast<int>(exponent));
}

Decimal Decimal::fromText(std::string_view text) {
  DecimalErrorCode why{};
  if (auto d = parse(text, &why)) return *d;
  throw DecimalError(why);
}

Decimal::Text Decimal::toText() const noexcept {
  Text text;
  char* out = text.chars.data();
  if (isNaN()) {
    for (const char c : std::string_view("NaN")) *out++ = c;
    text.length = 3;
    return text;
  }
  // Digits of the coefficient, most significant first.
  char digits[40];
  int n = 0;
  {
    char reversed[40];
    u128 c = coefficient();
    std::uint64_t low = 0;
    int lowDigits = 0;
    if (c >> 64 != 0) {  // split off 19 digits so that the rest runs in 64 bits
      low = static_cast<std::uint64_t>(c % kPow10[19]);
      c /= kPow10[19];
      lowDigits = 19;
    }
    for (int i = 0; i < lowDigits; ++i, low /= 10) reversed[n++] = static_cast<char>('0' + low % 10);
    std::uint64_t high = static_cast<std::uint64_t>(c);
    do {
      reversed[n++] = static_cast<char>('0' + high % 10);
      high /= 10;
    } while (high != 0);
    for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  }
  if (isNegative()) *out++ = '-';
  const int e = exponent_;
  if (e >= 0) {
    for (int i = 0; i < n; ++i) *out++ = digits[i];
    if (!isZero()) {
      for (int i = 0; i < e; ++i) *out++ = '0';
    }
  } else {
    const int fraction = -e;
    if (n > fraction) {
      for (int i = 0; i < n - fraction; ++i) *out++ = digits[i];
      *out++ = '.';
      for (int i = n - fraction; i < n; ++i) *out++ = digits[i];
    } else {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < fraction - n; ++i) *out++ = '0';
      for (int i = 0; i < n; ++i) *out++ = digits[i];
    }
  }
  text.length = static_cast<std::uint8_t>(out - text.chars.data());
  return text;
}

std::string Decimal::toString() const { return std::string(toText().view()); }

Decimal Decimal::normalized() const noexcept {
  if (isNaN()) return *this;
  if (isZero()) return Decimal();
  u128 c = coefficient();
  int e = exponent_;
  while (e < maxExponent && c % 10 == 0) {
    c /= 10;
    ++e;
  }
  return DecimalAccess::build(isNegative(), c, e);
}

Decimal Decimal::rounded(int scale, RoundingMode mode) const {
  Decimal out;
  DecimalErrorCode why{};
  if (!DecimalAccess::rounded(*this, scale, mode, out, why)) throw DecimalError(why);
  return out;
}

std::optional<Decimal> Decimal::tryRounded(int scale, RoundingMode mode) const noexcept {
  Decimal out;
  DecimalErrorCode why{};
  if (!DecimalAccess::rounded(*this, scale, mode, out, why)) return std::nullopt;
  return out;
}

namespace {
// The magnitude of an integral decimal, if it is integral and below 2^64.
std::optional<std::uint64_t> integralMagnitude(const Decimal& d) noexcept {
  if (d.isNaN()) return std::nullopt;
  const u128 c = d.coefficient();
  if (c == 0) return 0;
  const int e = d.exponent();
  u128 mag = 0;
  if (e >= 0) {
    if (e > 19 || c > UINT64_MAX) return std::nullopt;
    mag = c * kPow10[e];
  } else {
    if (-e > 38 || c % kPow10[-e] != 0) return std::nullopt;
    mag = c / kPow10[-e];
  }
  if (mag > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(mag);
}
}  // namespace

std::optional<std::int64_t> Decimal::toInt64() const noexcept {
  const auto mag = integralMagnitude(*this);
  if (!mag) return std::nullopt;
  if (isNegative()) {
    if (*mag > std::uint64_t{1} << 63) return std::nullopt;
    return static_cast<std::int64_t>(std::uint64_t{0} - *mag);
  }
  if (*mag > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*mag);
}

std::optional<std::uint64_t> Decimal::toUint64() const noexcept {
  if (isNegative()) return std::nullopt;
  return integralMagnitude(*this);
}

std::size_t Decimal::hash() const noexcept {
  if (isNaN()) return 0x6e616e6e616e6e61ULL;
  const Decimal n = normalized();
  const auto mix = [](std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 29);
  };
  std::uint64_t h = mix(n.lo_, n.hi_);
  h = mix(h, (static_cast<std::uint64_t>(static_cast<std::uint8_t>(n.exponent_)) << 8) | n.flags_);
  return static_cast<std::size_t>(h);
}

Decimal Decimal::operator-() const noexcept {
  Decimal d = *this;
  if (!isNaN() && !isZero()) d.flags_ ^= kNegative;
  return d;
}

Decimal Decimal::abs() const noexcept {
  Decimal d = *this;
  d.flags_ &= static_cast<std::uint8_t>(~kNegative);
  return d;
}

namespace {
using Operation = bool (*)(const Decimal&, const Decimal&, Decimal&, DecimalErrorCode&) noexcept;

bool addOp(const Decimal& a, const Decimal& b, Decimal& out, DecimalErrorCode& why) noexcept {
  return DecimalAccess::add(a, b, false, out, why);
}
bool subtractOp(const Decimal& a, const Decimal& b, Decimal& out, DecimalErrorCode& why) noexcept {
  return DecimalAccess::add(a, b, true, out, why);
}

Decimal orThrow(Operation op, const Decimal& a, const Decimal& b) {
  Decimal out;
  DecimalErrorCode why{};
  if (!op(a, b, out, why)) throw DecimalError(why);
  return out;
}

std::optional<Decimal> orNothing(Operation op, const Decimal& a, const Decimal& b,
                                 DecimalErrorCode* why) noexcept {
  Decimal out;
  DecimalErrorCode code{};
  if (!op(a, b, out, code)) {
    if (why != nullptr) *why = code;
    return std::nullopt;
  }
  return out;
}
}  // namespace

Decimal operator+(const Decimal& a, const Decimal& b) { return orThrow(addOp, a, b); }
Decimal operator-(const Decimal& a, const Decimal& b) { return orThrow(subtractOp, a, b); }
Decimal operator*(const Decimal& a, const Decimal& b) { return orThrow(DecimalAccess::multiply, a, b); }
Decimal operator/(const Decimal& a, const Decimal& b) { return orThrow(DecimalAccess::divide, a, b); }

std::optional<Decimal> Decimal::tryAdd(const Decimal& a, const Decimal& b, DecimalErrorCode* why) noexcept {
  return orNothing(addOp, a, b, why);
}
std::optional<Decimal> Decimal::trySubtract(const Decimal& a, const Decimal& b,
                                            DecimalErrorCode* why) noexcept {
  return orNothing(subtractOp, a, b, why);
}
std::optional<Decimal> Decimal::tryMultiply(const Decimal& a, const Decimal& b,
                                            DecimalErrorCode* why) noexcept {
  return orNothing(DecimalAccess::multiply, a, b, why);
}
std::optional<Decimal> Decimal::tryDivide(const Decimal& a, const Decimal& b,
                                          DecimalErrorCode* why) noexcept {
  return orNothing(DecimalAccess::divide, a, b, why);
}

namespace {
bool roundingAddOp(const Decimal& a, const Decimal& b, Decimal& out, DecimalErrorCode& why) noexcept {
  return DecimalAccess::roundingAdd(a, b, false, out, why);
}
bool roundingSubtractOp(const Decimal& a, const Decimal& b, Decimal& out, DecimalErrorCode& why) noexcept {
  return DecimalAccess::roundingAdd(a, b, true, out, why);
}
}  // namespace

std::optional<Decimal> Decimal::roundingAdd(const Decimal& a, const Decimal& b,
                                            DecimalErrorCode* why) noexcept {
  return orNothing(roundingAddOp, a, b, why);
}
std::optional<Decimal> Decimal::roundingSubtract(const Decimal& a, const Decimal& b,
                                                 DecimalErrorCode* why) noexcept {
  return orNothing(roundingSubtractOp, a, b, why);
}
std::optional<Decimal> Decimal::roundingMultiply(const Decimal& a, const Decimal& b,
                                                 DecimalErrorCode* why) noexcept {
  return orNothing(DecimalAccess::roundingMultiply, a, b, why);
}

namespace {
// Compares magnitudes of two non-zero values.
int compareMagnitude(u128 ca, int ea, u128 cb, int eb) noexcept {
  const int ta = digitCount(ca) + ea;  // position just above the leading digit
  const int tb = digitCount(cb) + eb;
  if (ta != tb) return ta < tb ? -1 : 1;
  // Same leading position: the exponents differ by at most 37, so aligning stays below 10^38.
  if (ea > eb) ca *= kPow10[ea - eb];
  if (eb > ea) cb *= kPow10[eb - ea];
  return ca < cb ? -1 : (ca == cb ? 0 : 1);
}

int signOf(const Decimal& d) noexcept { return d.isZero() ? 0 : (d.isNegative() ? -1 : 1); }
}  // namespace

std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
  if (a.isNaN() || b.isNaN()) return std::partial_ordering::unordered;
  const int sa = signOf(a);
  const int sb = signOf(b);
  if (sa != sb || sa == 0) return sa <=> sb;
  int m = compareMagnitude(a.coefficient(), a.exponent(), b.coefficient(), b.exponent());
  if (sa < 0) m = -m;
  return m <=> 0;
}

bool operator==(const Decimal& a, const Decimal& b) noexcept {
  if (a.isNaN() || b.isNaN()) return a.isNaN() && b.isNaN();
  return (a <=> b) == 0;
}

std::ostream& operator<<(std::ostream& out, const Decimal& d) { return out << d.toText().view(); }

}  // namespace orv::kit
