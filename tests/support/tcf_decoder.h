/*
 * Turns a consent string into plain fields that a test can compare with what it expects. All
 * characters become bits first; then a single cursor moves through them, each read advancing it by
 * the field's width. The order of the reads is therefore the format itself, and moving or resizing
 * one shifts everything after it. Bad characters, range-encoded vendors and text that ends too
 * early all give an empty result.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A reader of the IAB TCF v2 core segment written from the public field table, independent of the encoder:
// base64url to bits, then the fields in order with their widths.
namespace shiftrace::testing {

struct DecodedCore {
    int version = 0;
    std::int64_t created = 0, lastUpdated = 0;
    int cmpId = 0, cmpVersion = 0, consentScreen = 0;
    std::string consentLanguage;
    int vendorListVersion = 0, tcfPolicyVersion = 0;
    bool isServiceSpecific = false, useNonStandardTexts = false;
    std::string specialFeatureOptIns, purposesConsent, purposesLITransparency;  // "0"/"1" digits
    bool purposeOneTreatment = false;
    std::string publisherCC;
    std::string vendorConsents, vendorLegitimateInterests;  // vendor 1 first
    int numPubRestrictions = 0;
    // The gap between the two is what follows the restriction count, such as the filler bits of
    // the last character.
    std::size_t bitsRead = 0, bitsTotal = 0;
};

inline std::optional<DecodedCore> DecodeTcString(const std::string& text) {
    std::vector<int> bits;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-')
            v = 62;
        else if (c == '_')
            v = 63;
        else
            return std::nullopt;  // '=', '+', '/' or '.' have no place in a core-only string
        // Highest bit first: a leading 'C' is 2, giving 000010, which the six-bit version field
        // reads back as 2.
        for (int i = 5; i >= 0; --i) bits.push_back((v >> i) & 1);
    }
    std::size_t pos = 0;
    bool overrun = false;
    auto num = [&](int width) {
        std::int64_t v = 0;
        for (int i = 0; i < width; ++i) {
            // Running out of bits sets a flag that stays set and returns what was gathered, so the
            // field reads need no check of their own; the flag is tested once after the last
            // field.
            if (pos >= bits.size()) {
                overrun = true;
                return v;
            }
            v = (v << 1) | bits[pos++];
        }
        return v;
    };
    auto digits = [&](int width) {
        std::string s;
        for (int i = 0; i < width; ++i) s.push_back(num(1) ? '1' : '0');
        return s;
    };
    auto letters = [&] {
        std::string s;
        s.push_back(static_cast<char>('A' + num(6)));
        s.push_back(static_cast<char>('A' + num(6)));
        return s;
    };
    auto vendors = [&]() -> std::optional<std::string> {
        // A maximum id of 3 followed by a 0 flag and the bits 101 gives "101", so vendors 1 and 3
        // are set. A maximum of 0 gives an empty string. Sixteen bits cap the loop at 65535 digits
        // even on damaged text.
        const int maxId = static_cast<int>(num(16));
        if (num(1) != 0) return std::nullopt;  // range encoding: not written by our encoder
        return digits(maxId);
    };
    DecodedCore d;
    d.version = static_cast<int>(num(6));
    // The 36-bit times don't fit a 32-bit int, which is why the reader works in 64 bits.
    d.created = num(36);
    d.lastUpdated = num(36);
    d.cmpId = static_cast<int>(num(12));
    d.cmpVersion = static_cast<int>(num(12));
    d.consentScreen = static_cast<int>(num(6));
    d.consentLanguage = letters();
    d.vendorListVersion = static_cast<int>(num(12));
    d.tcfPolicyVersion = static_cast<int>(num(6));
    d.isServiceSpecific = num(1) != 0;
    d.useNonStandardTexts = num(1) != 0;
    d.specialFeatureOptIns = digits(12);
    d.purposesConsent = digits(24);
    d.purposesLITransparency = digits(24);
    d.purposeOneTreatment = num(1) != 0;
    d.publisherCC = letters();
    auto vc = vendors();
    if (!vc) return std::nullopt;
    d.vendorConsents = *vc;
    auto vli = vendors();
    if (!vli) return std::nullopt;
    d.vendorLegitimateInterests = *vli;
    d.numPubRestrictions = static_cast<int>(num(12));
    if (overrun) return std::nullopt;
    d.bitsRead = pos;
    d.bitsTotal = bits.size();
    return d;
}

}  // namespace shiftrace::testing
