#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The IAB TCF v2.2 transparency-and-consent string, as a consent SDK writes it to IABTCF_TCString: the core
// segment only (no disclosed-vendors or publisher segment), bit fields most significant bit first, padded
// with zero bits to whole bytes, base64url without padding.
namespace platform::tcf {

inline constexpr int kVersion = 2;
inline constexpr int kPolicyVersion = 4;  // TCF v2.2
inline constexpr int kPurposeBits = 24;
inline constexpr int kSpecialFeatureBits = 12;

struct CoreSegment {
    int version = kVersion;                    // 6 bits
    std::int64_t created = 0;                  // 36 bits, deciseconds since 1970
    std::int64_t lastUpdated = 0;              // 36 bits
    int cmpId = 0;                             // 12 bits
    int cmpVersion = 0;                        // 12 bits
    int consentScreen = 0;                     // 6 bits
    std::string consentLanguage = "EN";        // 2 letters A-Z, 6 bits each
    int vendorListVersion = 0;                 // 12 bits
    int tcfPolicyVersion = kPolicyVersion;     // 6 bits
    bool isServiceSpecific = true;             // 1 bit
    bool useNonStandardTexts = false;          // 1 bit
    std::vector<bool> specialFeatureOptIns;    // 12 bits, feature 1 first; missing entries are 0
    std::vector<bool> purposesConsent;         // 24 bits, purpose 1 first
    std::vector<bool> purposesLITransparency;  // 24 bits
    bool purposeOneTreatment = false;          // 1 bit
    std::string publisherCC = "AA";            // 2 letters
    std::vector<bool> vendorConsents;          // vendor 1 first; MaxVendorId is the size
    std::vector<bool> vendorLegitimateInterests;
    // Publisher restrictions: none (NumPubRestrictions 0).
};

// Bits as IABTCF_ keys hold them: "1" and "0" characters, purpose (or vendor) 1 first.
std::vector<bool> BitsOf(const std::string& digits);
std::string DigitsOf(const std::vector<bool>& bits);

// The core segment as its TC string. Values wider than their field are cut to the field's low bits; a
// language or country that is not two letters A-Z is written as "AA".
std::string Encode(const CoreSegment& core);

}  // namespace platform::tcf
