/*
 * Turns a filled CoreSegment into its base64url TC string and converts between digit strings and
 * bit vectors. Encode pushes the fields in wire order into a BitWriter, which collects single bits
 * and packs them only in Base64Url. The order and widths of the Put calls are the format itself,
 * since nothing in the output marks where a field starts.
 */
#include "platform/tcf.h"

#include <array>
#include <cstddef>

namespace platform::tcf {
namespace {

class BitWriter {
  public:
    // Highest bit of the field first, so bits above `width` are dropped: 2 in 6 bits gives 000010,
    // the letter C when it opens the string.
    void Put(std::uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1U) != 0);
    }
    void Put(bool bit) { bits_.push_back(bit); }
    // `bits` as a field of exactly `width` bits.
    void Put(const std::vector<bool>& bits, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) bits_.push_back(i < bits.size() && bits[i]);
    }
    void PutLetters(const std::string& two) {
        // Both letters must pass or the pair becomes AA, twelve zero bits; EN gives 4 and 13, so
        // 000100 001101.
        const bool ok = two.size() == 2 && two[0] >= 'A' && two[0] <= 'Z' && two[1] >= 'A' && two[1] <= 'Z';
        const std::string s = ok ? two : std::string("AA");
        Put(static_cast<std::uint64_t>(s[0] - 'A'), 6);
        Put(static_cast<std::uint64_t>(s[1] - 'A'), 6);
    }
    // MaxVendorId, then the bit field (the range form is never shorter for the few vendors an app lists).
    void PutVendors(const std::vector<bool>& vendors) {
        Put(vendors.size(), 16);
        Put(false);  // IsRangeEncoding
        for (bool b : vendors) Put(b);
    }

    std::string Base64Url() const {
        static constexpr std::array<char, 65> kAlphabet{
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"};
        // Rounds up to whole bytes: 1769 bits take 222 bytes, whose unused low bits stay zero.
        std::vector<std::uint8_t> bytes((bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) bytes[i / 8] |= static_cast<std::uint8_t>(0x80U >> (i % 8));
        std::string out;
        std::uint32_t acc = 0;
        int held = 0;
        for (std::uint8_t b : bytes) {
            // Before each byte `held` is 0, 2 or 4, so at most 12 low bits of `acc` matter and
            // older ones may shift out.
            acc = (acc << 8) | b;
            held += 8;
            while (held >= 6) {
                held -= 6;
                out.push_back(kAlphabet[(acc >> held) & 0x3FU]);
            }
        }
        // Two or four bits left over are moved to the top of a last letter: the lone byte 0x80
        // gives gA.
        if (held > 0) out.push_back(kAlphabet[(acc << (6 - held)) & 0x3FU]);
        return out;
    }

  private:
    std::vector<bool> bits_;
};

}  // namespace

std::vector<bool> BitsOf(const std::string& digits) {
    std::vector<bool> out;
    out.reserve(digits.size());
    for (char c : digits) out.push_back(c == '1');
    return out;
}

std::string DigitsOf(const std::vector<bool>& bits) {
    std::string out;
    out.reserve(bits.size());
    for (bool b : bits) out.push_back(b ? '1' : '0');
    return out;
}

std::string Encode(const CoreSegment& core) {
    BitWriter w;
    w.Put(static_cast<std::uint64_t>(core.version), 6);
    w.Put(static_cast<std::uint64_t>(core.created), 36);
    w.Put(static_cast<std::uint64_t>(core.lastUpdated), 36);
    w.Put(static_cast<std::uint64_t>(core.cmpId), 12);
    w.Put(static_cast<std::uint64_t>(core.cmpVersion), 12);
    w.Put(static_cast<std::uint64_t>(core.consentScreen), 6);
    w.PutLetters(core.consentLanguage);
    w.Put(static_cast<std::uint64_t>(core.vendorListVersion), 12);
    w.Put(static_cast<std::uint64_t>(core.tcfPolicyVersion), 6);
    w.Put(core.isServiceSpecific);
    w.Put(core.useNonStandardTexts);
    w.Put(core.specialFeatureOptIns, kSpecialFeatureBits);
    w.Put(core.purposesConsent, kPurposeBits);
    w.Put(core.purposesLITransparency, kPurposeBits);
    w.Put(core.purposeOneTreatment);
    w.PutLetters(core.publisherCC);
    w.PutVendors(core.vendorConsents);
    w.PutVendors(core.vendorLegitimateInterests);
    w.Put(0, 12);  // NumPubRestrictions
    return w.Base64Url();
}

}  // namespace platform::tcf
