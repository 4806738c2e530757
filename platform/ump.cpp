/*
 * Simulates a consent SDK whose answers, errors and delays come from the device profile. Update,
 * Load and ShowPrivacyOptionsForm post a task to the UMP thread, while forms are built on the main
 * thread through the runtime's main queue. Closing a form marks consent as obtained, writes the
 * TCF record to the default shared preferences and posts the dismissal callback to the UMP thread.
 * The calls share one UmpState, whose mutex is released before a callback runs. An Update has to
 * succeed before Load hands out a form or the privacy options can open.
 */
#include "platform/ump.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/runtime.h"
#include "engine/ui.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "platform/phone_ui.h"
#include "platform/tcf.h"

namespace platform::ump {

namespace {

// Picks the texts only; both kinds close the same way and write the same record.
enum class FormKind { Consent, PrivacyOptions };

// Error codes as the SDK numbers them: internal 1, invalid operation 3, timeout 4.
constexpr int kInternalError = 1;
constexpr int kInternetError = 2;
constexpr int kInvalidOperation = 3;

// Purposes 1-11; legitimate interest is allowed for 2 and 7-11 under TCF v2.2.
constexpr std::string_view kPurposeLegitimateInterests = "01000011111";
constexpr std::string_view kSpecialFeatureOptIns = "00";
constexpr int kPurposeCount = 11;

// Exact, case-sensitive match on the English name: "German" gives DE, while "german" or an
// unlisted language gives EN.
std::string LanguageCode(std::string_view language) {
    constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
        {"English", "EN"}, {"German", "DE"}, {"French", "FR"},     {"Spanish", "ES"},
        {"Italian", "IT"}, {"Dutch", "NL"},  {"Portuguese", "PT"}, {"Polish", "PL"}};
    for (const auto& [name, code] : kCodes)
        if (name == language) return std::string(code);
    return "EN";
}

// The full set of IABTCF_ values a TCF v2.2 consent SDK leaves on Android once a form is answered.
void WriteConsentRecord(const UmpProfile& profile, int gdprApplies) {
    const std::string purposes = profile.purposeConsents;
    // The listed vendor has consent exactly when purpose 1 has it; an empty digit string counts as
    // no consent.
    const bool vendorConsent = !purposes.empty() && purposes[0] == '1';
    // Index 0 is vendor 1, so with 755 entries the last one is the listed vendor, and the size
    // doubles as MaxVendorId in the string.
    std::vector<bool> vendors(kListedVendorId, false);
    std::vector<bool> vendorLi(kListedVendorId, false);
    vendors.back() = vendorConsent;
    vendorLi.back() = true;

    tcf::CoreSegment core;
    core.created = core.lastUpdated = kConsentDay;
    core.cmpId = kCmpSdkId;
    core.cmpVersion = kCmpSdkVersion;
    core.consentScreen = 1;
    core.consentLanguage = LanguageCode(Phone::Current().systemLanguage());
    core.vendorListVersion = kVendorListVersion;
    core.tcfPolicyVersion = static_cast<int>(profile.policyVersion);
    core.specialFeatureOptIns = tcf::BitsOf(std::string(kSpecialFeatureOptIns));
    core.purposesConsent = tcf::BitsOf(purposes);
    core.purposesLITransparency = tcf::BitsOf(std::string(kPurposeLegitimateInterests));
    core.vendorConsents = vendors;
    core.vendorLegitimateInterests = vendorLi;

    // The separate keys and the TC string are built from the same values here, so a field changed
    // in one place has to change in the other to keep them in agreement.
    auto edit = Phone::Current().defaultSharedPreferences().Edit();
    edit.PutInt("IABTCF_CmpSdkID", kCmpSdkId)
        .PutInt("IABTCF_CmpSdkVersion", kCmpSdkVersion)
        .PutInt(kPolicyVersionKey, static_cast<int>(profile.policyVersion))
        .PutInt(kGdprAppliesKey, gdprApplies)
        .PutString("IABTCF_PublisherCC", core.publisherCC)
        .PutInt("IABTCF_PurposeOneTreatment", 0)
        .PutInt("IABTCF_UseNonStandardTexts", 0)
        .PutString(kTcStringKey, tcf::Encode(core))
        .PutString("IABTCF_VendorConsents", tcf::DigitsOf(vendors))
        .PutString("IABTCF_VendorLegitimateInterests", tcf::DigitsOf(vendorLi))
        .PutString(kPurposeConsentsKey, purposes)
        .PutString("IABTCF_PurposeLegitimateInterests", kPurposeLegitimateInterests)
        .PutString("IABTCF_SpecialFeaturesOptIns", kSpecialFeatureOptIns)
        .PutString("IABTCF_PublisherConsent", purposes)
        .PutString("IABTCF_PublisherLegitimateInterests", kPurposeLegitimateInterests)
        .PutString("IABTCF_PublisherCustomPurposesConsents", "")
        .PutString("IABTCF_PublisherCustomPurposesLegitimateInterests", "");
    // No publisher restrictions: an empty entry per purpose.
    for (int purpose = 1; purpose <= kPurposeCount; ++purpose)
        edit.PutString(fmt::format("IABTCF_PublisherRestrictions{}", purpose), "");
    // Goes out in the same commit as the TCF values; the UmpState constructor reads it at a later
    // launch.
    edit.PutInt(kConsentObtainedKey, 1).Commit();
}

// Per-process SDK state. Touched from the main thread and the UMP thread; the hub runs one of them at a
// time, the mutex keeps the hand-over explicit.
struct UmpState {
    // A stored answer restores Obtained at once, so CanRequestAds is true before the first Update.
    // `updated` stays false, so Load still refuses until an update succeeds.
    UmpState()
        : rt(engine::Runtime::Current()), device(Device()), thread(device.sdk.CreateThread("UMP")) {
        if (Phone::Current().defaultSharedPreferences().GetInt(kConsentObtainedKey).value_or(0) > 0) {
            obtained = true;
            consentStatus = ConsentStatus::Obtained;
        }
    }

    // Members are initialised in declaration order, and `thread` is created from `device`, so
    // `device` has to stay above it.
    engine::Runtime& rt;
    SimulatedDevice& device;
    SdkThread& thread;

    std::mutex mutex;
    // Set by the first update that succeeds and left alone by later failures; Load hands out forms
    // only once it is true.
    bool updated = false;
    bool obtained = false;  // a form was answered, in this process or an earlier launch
    ConsentStatus consentStatus = ConsentStatus::Unknown;
    PrivacyOptionsRequirementStatus privacyOptions = PrivacyOptionsRequirementStatus::Unknown;
    std::optional<ConsentRequestParameters> lastRequest;
    std::optional<int> debugGdprApplies;  // set by a debug geography on a test device
    // Not under the mutex: OpenScreen raises it, and either Close or OnDestroy lowers it once per
    // form.
    int formsOnScreen = 0;                // main thread only
};

// Posted tasks and open forms keep a reference to this object, so it has to outlive them.
UmpState& State() { return engine::Runtime::Current().Static<UmpState>(); }

// The debug geography that applies to this phone: only test devices honour it.
DebugGeography EffectiveGeography(const ConsentRequestParameters& request) {
    if (!request.debugSettings) return DebugGeography::Disabled;
    const auto& ids = request.debugSettings->testDeviceHashedIds;
    const std::string own = HashedDeviceId(Phone::Current().advertisingId());
    // One matching id is enough. The comparison is case-sensitive and HashedDeviceId prints upper
    // case, so a lower-case copy of the phone's own id does not match.
    const bool testDevice = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
        return id == kEmulatorTestDeviceId || id == own;
    });
    return testDevice ? request.debugSettings->geography : DebugGeography::Disabled;
}

// The form on screen: a dimmed full-screen blocker with a dialog and its one button. It answers with the
// profile's TCF values when its time is up or the button is tapped.
class FormScreen : public engine::Component {
public:
    UmpState* state = nullptr;
    ErrorCallback onDismissed;
    // On the unscaled clock. It has to be filled in before the first Update, since the default 0
    // would close the form at once.
    double closesAt = 0;

    void Update() override {
        // The small tolerance keeps rounding in the summed frame times from delaying the close by
        // a frame.
        if (!closed_ && runtime().time().unscaledTime + 1e-9 >= closesAt) Close();
    }

    // Close has already lowered the count and set `closed_`, so the destruction it asks for does
    // not lower it again.
    void OnDestroy() override {
        // Torn down without an answer (process end): the SDK stays silent, as a killed app's would.
        if (!closed_ && state) --state->formsOnScreen;
    }

    // Reached from the timer in Update and from the button; the first call wins and the other
    // returns, so the record is written and the callback posted once.
    void Close() {
        if (closed_) return;
        closed_ = true;
        UmpState& s = *state;
        --s.formsOnScreen;
        const UmpProfile& profile = s.device.profile.ump;
        // The profile's value holds unless the last successful update ran under the EEA or Other
        // debug geography, which forces 1 or 0.
        int gdpr = profile.gdprApplies;
        {
            std::lock_guard lock(s.mutex);
            if (s.debugGdprApplies) gdpr = *s.debugGdprApplies;
            s.obtained = true;
            s.consentStatus = ConsentStatus::Obtained;
        }
        // Written before the callback is posted, so `onDismissed` already finds the new IABTCF_
        // values in the preferences.
        WriteConsentRecord(profile, gdpr);
        engine::Destroy(&gameObject());
        ErrorCallback done = std::move(onDismissed);
        // The callback moves into the task and runs on the UMP thread; an empty optional means the
        // form closed without an error.
        if (done) s.thread.Post(0, [done = std::move(done)] { done(std::nullopt); });
    }

private:
    bool closed_ = false;
};

// Main thread.
void OpenScreen(UmpState& s, FormKind kind, ErrorCallback onDismissed) {
    const bool consent = kind == FormKind::Consent;
    engine::Canvas* canvas =
        engine::UI::CreateCanvas(consent ? "UMP Consent Form" : "UMP Privacy Options", kFormSortingOrder);
    engine::GameObject& root = canvas->gameObject();
    // Keeps the form across scene loads; losing the root with a scene would end it through
    // OnDestroy, with no record and no callback.
    s.rt.DontDestroyOnLoad(&root);
    engine::Transform& top = root.transform();

    // The consent platform's own sheet: a white card rising from the bottom edge over a dimmed app, the
    // question, the partners' purposes as a list, and the answer at its foot.
    namespace ui = phone_ui;
    engine::UI::CreateImage(top, "Shade", ui::kScrim);
    engine::Image* sheet = ui::RoundedBox(top, "Dialog", ui::kSurface, {1080, 1240}, {}, 64);
    auto* sheetRect = engine::RectTransform::Of(sheet->gameObject());
    // Anchored to the middle of the bottom edge. With a centred pivot, a card 1240 high at y 560
    // spans -60 to 1180, which puts its lower edge below the screen.
    sheetRect->SetAnchors({0.5f, 0}, {0.5f, 0});
    sheetRect->SetAnchoredPosition({0, 560});
    engine::Transform& box = sheet->transform();
    ui::RoundedBox(box, "Handle", {0.8f, 0.8f, 0.83f, 1}, {120, 14}, {0, 580}, 7)->raycastTarget = false;
    const char* title = consent ? "This app asks for your consent" : "Privacy options";
    const char* body = consent ? "Your data is used by the app's partners to personalise ads and measure them."
                               : "Change the choices you made about how your data is used.";
    engine::Text* heading = ui::Title(box, title, {0, 470}, {940, 150}, 60);
    heading->gameObject().name = "Title";
    heading->alignment = engine::TextAnchor::MiddleLeft;
    engine::Text* copy = ui::Body(box, body, {0, 310}, {940, 140}, 40);
    copy->gameObject().name = "Body";
    copy->alignment = engine::TextAnchor::UpperLeft;
    const char* purposes[] = {"Store and access information on a device", "Personalised ads and content",
                              "Ad and content measurement", "Develop and improve services"};
    // Rows sit at y 150, 30, -90 and -210, each 100 high, so 20 lies between them. The ticks are
    // only drawn: what gets recorded comes from the profile, not from these rows.
    for (int i = 0; i < 4; ++i) {
        const float y = 150 - 120 * static_cast<float>(i);
        ui::RoundedBox(box, "Purpose", ui::kSurfaceDim, {940, 100}, {0, y}, 24)->raycastTarget = false;
        engine::Image* check = ui::RoundedBox(box, "Check", ui::kAccent, {48, 48}, {-420, y}, 10);
        check->raycastTarget = false;
        engine::Image* tick = engine::UI::CreateImage(check->transform(), "Tick", ui::kOnAccent, {40, 40});
        tick->sprite = "Check";
        tick->raycastTarget = false;
        ui::Body(box, purposes[i], {40, y}, {820, 90}, 36)->alignment = engine::TextAnchor::MiddleLeft;
    }

    auto* screen = root.AddComponent<FormScreen>();
    screen->state = &s;
    screen->onDismissed = std::move(onDismissed);
    // A form opened at 12.0 with `answerAfter` 3 closes at 15.0 unless the button is tapped first.
    screen->closesAt = s.rt.time().unscaledTime + s.device.profile.ump.answerAfter;
    // The handler keeps a Ref and checks it at the tap instead of holding a raw pointer to the
    // component.
    engine::Ref<FormScreen> ref(screen);
    engine::Button* button =
        ui::PillButton(box, consent ? "Consent" : "Confirm choices", std::string(kFormButtonHandler),
                       {0, -400}, {940, 140}, 46, [ref] {
                           if (FormScreen* f = ref.Get()) f->Close();
                       });
    // One object name for both forms; the label says which.
    button->gameObject().name = "Consent";
    ++s.formsOnScreen;
}

// Reports a failure on the UMP thread after `delay`, never from inside the caller's own call.
// Without a callback nothing is posted.
void PostError(UmpState& s, double delay, ErrorCallback cb, int code, std::string message) {
    if (!cb) return;
    s.thread.Post(delay, [cb = std::move(cb), code, message = std::move(message)] {
        cb(FormError{code, message});
    });
}

}  // namespace

// Depends on the id alone, so a phone keeps its hash between runs. Both halves are zero-padded to
// 16 digits; an empty id gives just the two starting values, CBF29CE48422232584222325CBF29CE4.
std::string HashedDeviceId(std::string_view advertisingId) {
    // Two independent FNV-1a passes give the 128 bits the SDK prints as 32 hex digits.
    std::uint64_t a = 0xcbf29ce484222325ULL, b = 0x84222325cbf29ce4ULL;
    // Read as unsigned char, so bytes above 127 are not sign-extended into the upper bits of the
    // hash.
    for (unsigned char c : advertisingId) {
        a = (a ^ c) * 0x100000001b3ULL;
        b = (b ^ (c + 0x5bu)) * 0x100000001b3ULL;
    }
    return fmt::format("{:016X}{:016X}", a, b);
}

// Works in two steps: the caller's thread reads the phone and profile, then a task on the UMP
// thread decides the result from those copies. State changes only when that task succeeds, apart
// from `lastRequest`, which is stored right away.
void ConsentInformation::Update(ConsentRequestParameters request, ErrorCallback onDone) {
    UmpState& s = State();
    const DebugGeography geography = EffectiveGeography(request);
    {
        std::lock_guard lock(s.mutex);
        s.lastRequest = request;
    }
    // The answer is decided by the phone as it is when the request goes out.
    const UmpProfile profile = s.device.profile.ump;
    const bool online = Phone::Current().networkReachable();
    // With no stored version the current kPolicyVersion, 4, is assumed, so consent then expires
    // only if the profile asks for a higher one.
    const int storedPolicy =
        Phone::Current().defaultSharedPreferences().GetInt(kPolicyVersionKey).value_or(tcf::kPolicyVersion);
    if (!online) TraceFault("UMP", "offline", engine::TraceFields{{"op", "update"}});
    if (profile.updateHang > 0)
        TraceFault("UMP", "update-hang", engine::TraceFields{{"seconds", profile.updateHang}});
    // Both delays add up: latency 0.5 with `updateHang` 10 answers after 10.5 seconds.
    s.thread.Post(profile.latency + profile.updateHang, [&s, geography, profile, online, storedPolicy,
                                                         onDone = std::move(onDone)] {
        std::optional<FormError> error;
        // Being offline wins over a configured `updateError`. Either error leaves the earlier
        // consent status and `updated` as they were.
        if (!online) {
            error = FormError{kInternetError, "Error making request: no internet connection."};
        } else if (profile.updateError) {
            TraceFault("UMP", "update-error", engine::TraceFields{{"message", *profile.updateError}});
            error = FormError{kInternalError, *profile.updateError};
        } else {
            bool expired = false;
            {
                std::lock_guard lock(s.mutex);
                bool required = !profile.canRequestAds;
                // Cleared first, so a debug geography from an earlier update does not linger when
                // this one has none.
                s.debugGdprApplies.reset();
                if (geography == DebugGeography::EEA) {
                    required = true;
                    s.debugGdprApplies = 1;
                } else if (geography == DebugGeography::Other) {
                    required = false;
                    s.debugGdprApplies = 0;
                }
                // A consent given under an older policy no longer counts where consent is required.
                if (s.obtained && required && storedPolicy < profile.policyVersion) {
                    s.obtained = false;
                    expired = true;
                }
                if (s.obtained) required = false;
                s.updated = true;
                // Obtained comes first, so an answered user stays Obtained even where the profile
                // or the debug geography requires consent.
                s.consentStatus = s.obtained
                                      ? ConsentStatus::Obtained
                                      : (required ? ConsentStatus::Required : ConsentStatus::NotRequired);
                s.privacyOptions = profile.privacyOptionsRequired
                                       ? PrivacyOptionsRequirementStatus::Required
                                       : PrivacyOptionsRequirementStatus::NotRequired;
            }
            if (expired) {
                TraceFault("UMP", "consent-expired",
                           engine::TraceFields{{"storedPolicyVersion", storedPolicy},
                                               {"policyVersion", profile.policyVersion}});
            }
        }
        // Runs with the mutex released: `onDone` may call CanRequestAds or GetConsentStatus, which
        // take the same non-recursive lock and would deadlock otherwise.
        if (onDone) onDone(error);
    });
}

// False while the status is Unknown or Required, so a first launch has to wait for its update, and
// for an answer where consent is required.
bool ConsentInformation::CanRequestAds() {
    UmpState& s = State();
    std::lock_guard lock(s.mutex);
    return s.consentStatus == ConsentStatus::Obtained || s.consentStatus == ConsentStatus::NotRequired;
}

// Stays Unknown until an update succeeds; a consent stored by an earlier launch does not change
// that.
PrivacyOptionsRequirementStatus ConsentInformation::GetPrivacyOptionsRequirementStatus() {
    UmpState& s = State();
    std::lock_guard lock(s.mutex);
    return s.privacyOptions;
}

ConsentStatus ConsentInformation::GetConsentStatus() {
    UmpState& s = State();
    std::lock_guard lock(s.mutex);
    return s.consentStatus;
}

// Empty before the first Update; afterwards a copy taken under the lock, including the parameters
// of a request that later failed.
std::optional<ConsentRequestParameters> ConsentInformation::LastRequest() {
    UmpState& s = State();
    std::lock_guard lock(s.mutex);
    return s.lastRequest;
}

// The profile is copied at the call, but `updated` is read when the task runs, so an update that
// finishes in between still counts.
void ConsentForm::Load(FormCallback onLoaded) {
    UmpState& s = State();
    const UmpProfile profile = s.device.profile.ump;
    s.thread.Post(profile.latency, [&s, profile, onLoaded = std::move(onLoaded)] {
        if (!onLoaded) return;
        // A configured load error is reported even when no update has succeeded yet.
        if (profile.formLoadError) {
            TraceFault("UMP", "form-load-error", engine::TraceFields{{"message", *profile.formLoadError}});
            onLoaded(nullptr, FormError{kInternalError, *profile.formLoadError});
            return;
        }
        bool updated;
        {
            std::lock_guard lock(s.mutex);
            updated = s.updated;
        }
        if (!updated) {
            onLoaded(nullptr, FormError{kInvalidOperation, "Consent information has not been updated."});
            return;
        }
        // Each successful load makes a new form with its own unused `used_` flag, so showing again
        // takes another Load.
        onLoaded(std::make_shared<ConsentForm>(Token{}), std::nullopt);
    });
}

void ConsentForm::Show(ErrorCallback onDismissed) {
    UmpState& s = State();
    {
        // Test and set happen under one lock, so of two threads showing the same form only one
        // gets through; the other gets error 3 with no added delay.
        std::lock_guard lock(mutex_);
        if (used_) {
            PostError(s, 0, std::move(onDismissed), kInvalidOperation, "The consent form has already been shown.");
            return;
        }
        // Set before the profile's show error is looked at, so a failed Show uses up the form too.
        used_ = true;
    }
    const UmpProfile& profile = s.device.profile.ump;
    if (profile.formShowError) {
        TraceFault("UMP", "form-show-error", engine::TraceFields{{"message", *profile.formShowError}});
        PostError(s, profile.latency, std::move(onDismissed), kInternalError, *profile.formShowError);
        return;
    }
    // No latency is added here, unlike the error path above; the form appears when the main queue
    // runs this task.
    s.rt.mainQueue().Post([&s, cb = std::move(onDismissed)]() mutable { OpenScreen(s, FormKind::Consent, std::move(cb)); });
}

// Needs no loaded form. It goes to the UMP thread for the latency and the status check, then to
// the main queue to build the screen.
void ConsentForm::ShowPrivacyOptionsForm(ErrorCallback onDismissed) {
    UmpState& s = State();
    s.thread.Post(s.device.profile.ump.latency, [&s, cb = std::move(onDismissed)]() mutable {
        PrivacyOptionsRequirementStatus status;
        {
            std::lock_guard lock(s.mutex);
            status = s.privacyOptions;
        }
        // Unknown is refused as well as NotRequired, so calling this before a successful update
        // gives error 3.
        if (status != PrivacyOptionsRequirementStatus::Required) {
            if (cb) cb(FormError{kInvalidOperation, "Privacy options form is not required."});
            return;
        }
        s.rt.mainQueue().Post([&s, cb = std::move(cb)]() mutable { OpenScreen(s, FormKind::PrivacyOptions, std::move(cb)); });
    });
}

// Counts both kinds of form, and stays false between Show and the moment the main queue opens the
// screen.
bool FormVisible() { return State().formsOnScreen > 0; }

}  // namespace platform::ump
