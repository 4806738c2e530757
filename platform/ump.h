#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Runtime;
}

// The simulated User Messaging Platform SDK: consent-information update, the consent form and the privacy
// options form. What it answers, and how late, comes from the device profile's `ump` section. Callbacks run
// on the SDK's own thread ("UMP"), as the real SDK's do; the forms are screens of their own, drawn above
// everything else, that close after `ump.answerAfter` seconds or at a tap on their button. Closing a form
// leaves the IAB TCF values in the app's default shared preferences.
namespace platform::ump {

// Handler name of the button on the consent and privacy-options forms (`tap ConsentFormClose`).
inline constexpr std::string_view kFormButtonHandler = "ConsentFormClose";
// A test-device id that makes the simulated phone a test device whatever its own hashed id.
inline constexpr std::string_view kEmulatorTestDeviceId = "EMULATOR";
// Sorting order of the form screens: above every game and layer canvas.
inline constexpr int kFormSortingOrder = 32000;

inline constexpr std::string_view kPurposeConsentsKey = "IABTCF_PurposeConsents";
inline constexpr std::string_view kGdprAppliesKey = "IABTCF_gdprApplies";
inline constexpr std::string_view kTcStringKey = "IABTCF_TCString";
inline constexpr std::string_view kPolicyVersionKey = "IABTCF_PolicyVersion";
// The simulated consent SDK as the TCF knows it.
inline constexpr int kCmpSdkId = 300;
inline constexpr int kCmpSdkVersion = 2;
inline constexpr int kVendorListVersion = 80;
// The one vendor the simulated form lists (its id in the Global Vendor List).
inline constexpr int kListedVendorId = 755;
// The day the simulated consent is recorded on, in deciseconds since 1970 (2026-01-01): TCF v2.2 records
// days, and a fixed day keeps headless runs the same.
inline constexpr std::int64_t kConsentDay = 17672256000;
// The SDK's own record that a form was answered, so later launches start from the obtained consent.
inline constexpr std::string_view kConsentObtainedKey = "UMP_ConsentObtained";

enum class DebugGeography : int { Disabled = 0, EEA = 1, Other = 4 };
enum class PrivacyOptionsRequirementStatus : int { Unknown = 0, NotRequired = 1, Required = 2 };
enum class ConsentStatus : int { Unknown = 0, NotRequired = 1, Required = 2, Obtained = 3 };

struct FormError {
    int errorCode = 0;
    std::string message;
};

struct ConsentDebugSettings {
    DebugGeography geography = DebugGeography::Disabled;
    std::vector<std::string> testDeviceHashedIds;
};

struct ConsentRequestParameters {
    bool tagForUnderAgeOfConsent = false;
    std::optional<ConsentDebugSettings> debugSettings;
};

using ErrorCallback = std::function<void(std::optional<FormError> error)>;

class ConsentForm;
using FormCallback = std::function<void(std::shared_ptr<ConsentForm> form, std::optional<FormError> error)>;

// The hashed id under which the phone with this advertising id is listed as a test device (32 upper-case
// hexadecimal characters).
std::string HashedDeviceId(std::string_view advertisingId);

// The SDK's consent state for the current process.
class ConsentInformation {
public:
  // From any thread. Refreshes the consent state; `onDone` runs on the UMP thread after `ump.latency` (plus
  // `ump.updateHang`), with `ump.updateError` as its error when that is set, or an internet error (code 2)
  // when the phone is offline. A consent obtained under an older TCF policy version than `ump.policyVersion`
  // is required again.
  static void Update(ConsentRequestParameters request, ErrorCallback onDone);
  static bool CanRequestAds();
  static PrivacyOptionsRequirementStatus GetPrivacyOptionsRequirementStatus();
  static ConsentStatus GetConsentStatus();
  // The parameters of the last update, for tests.
  static std::optional<ConsentRequestParameters> LastRequest();
};

// A loaded consent form; shown at most once.
class ConsentForm : public std::enable_shared_from_this<ConsentForm> {
public:
    // From any thread. `onLoaded` runs on the UMP thread after `ump.latency` with a form or an error
    // (`ump.formLoadError`, or an update that has not completed).
    static void Load(FormCallback onLoaded);
    // From any thread. The form appears on the next frame; `onDismissed` runs on the UMP thread once it has
    // closed, or after `ump.latency` with `ump.formShowError`.
    void Show(ErrorCallback onDismissed);
    // From any thread. Shows the privacy-options form; an error when the options are not required.
    static void ShowPrivacyOptionsForm(ErrorCallback onDismissed);

    struct Token {};
    explicit ConsentForm(Token) {}

private:
    std::mutex mutex_;
    bool used_ = false;
};

// Whether a consent or privacy-options form is on screen now (main thread).
bool FormVisible();

}  // namespace platform::ump
