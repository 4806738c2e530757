#include "platform/ump.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/runtime.h"
#include "engine/ui.h"
#include "platform/device.h"
#include "platform/phone.h"

namespace platform::ump {

namespace {

enum class FormKind { Consent, PrivacyOptions };

// Error codes as the SDK numbers them: internal 1, invalid operation 3, timeout 4.
constexpr int kInternalError = 1;
constexpr int kInvalidOperation = 3;

// Per-process SDK state. Touched from the main thread and the UMP thread; the hub runs one of them at a
// time, the mutex keeps the hand-over explicit.
struct UmpState {
    UmpState()
        : rt(engine::Runtime::Current()), device(Device()), thread(device.sdk.CreateThread("UMP")) {
        if (Phone::Current().defaultSharedPreferences().GetInt(kConsentObtainedKey).value_or(0) > 0) {
            obtained = true;
            consentStatus = ConsentStatus::Obtained;
        }
    }

    engine::Runtime& rt;
    SimulatedDevice& device;
    SdkThread& thread;

    std::mutex mutex;
    bool updated = false;
    bool obtained = false;  // a form was answered, in this process or an earlier launch
    ConsentStatus consentStatus = ConsentStatus::Unknown;
    PrivacyOptionsRequirementStatus privacyOptions = PrivacyOptionsRequirementStatus::Unknown;
    std::optional<ConsentRequestParameters> lastRequest;
    std::optional<int> debugGdprApplies;  // set by a debug geography on a test device
    int formsOnScreen = 0;                // main thread only
};

UmpState& State() { return engine::Runtime::Current().Static<UmpState>(); }

// The debug geography that applies to this phone: only test devices honour it.
DebugGeography EffectiveGeography(const ConsentRequestParameters& request) {
    if (!request.debugSettings) return DebugGeography::Disabled;
    const auto& ids = request.debugSettings->testDeviceHashedIds;
    const std::string own = HashedDeviceId(Phone::Current().advertisingId());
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
    double closesAt = 0;

    void Update() override {
        if (!closed_ && runtime().time().unscaledTime + 1e-9 >= closesAt) Close();
    }

    void OnDestroy() override {
        // Torn down without an answer (process end): the SDK stays silent, as a killed app's would.
        if (!closed_ && state) --state->formsOnScreen;
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        UmpState& s = *state;
        --s.formsOnScreen;
        const UmpProfile& profile = s.device.profile.ump;
        int gdpr = profile.gdprApplies;
        {
            std::lock_guard lock(s.mutex);
            if (s.debugGdprApplies) gdpr = *s.debugGdprApplies;
            s.obtained = true;
            s.consentStatus = ConsentStatus::Obtained;
        }
        Phone::Current()
            .defaultSharedPreferences()
            .Edit()
            .PutString(kPurposeConsentsKey, profile.purposeConsents)
            .PutInt(kGdprAppliesKey, gdpr)
            .PutInt(kConsentObtainedKey, 1)
            .Commit();
        engine::Destroy(&gameObject());
        ErrorCallback done = std::move(onDismissed);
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
    s.rt.DontDestroyOnLoad(&root);
    engine::Transform& top = root.transform();

    engine::UI::CreateImage(top, "Shade", {0, 0, 0, 0.6f});
    engine::Transform& box = engine::UI::CreateImage(top, "Dialog", {1, 1, 1, 1}, {900, 1100})->transform();
    const char* title = consent ? "This app asks for your consent" : "Privacy options";
    const char* body = consent ? "Your data is used by the app's partners to personalise ads and measure them."
                               : "Change the choices you made about how your data is used.";
    engine::UI::CreateText(box, title, {0, 420}, {820, 140}, 48)->gameObject().name = "Title";
    engine::UI::CreateText(box, body, {0, 120}, {820, 400}, 34)->gameObject().name = "Body";

    auto* screen = root.AddComponent<FormScreen>();
    screen->state = &s;
    screen->onDismissed = std::move(onDismissed);
    screen->closesAt = s.rt.time().unscaledTime + s.device.profile.ump.answerAfter;
    engine::Ref<FormScreen> ref(screen);
    engine::Button* button = engine::UI::CreateButton(
        box, consent ? "Consent" : "Confirm choices", std::string(kFormButtonHandler), {0, -380}, {600, 150},
        {0.1f, 0.45f, 0.9f, 1}, [ref] {
            if (FormScreen* f = ref.Get()) f->Close();
        });
    // One object name for both forms; the label says which.
    button->gameObject().name = "Consent";
    button->gameObject().GetComponentInChildren<engine::Text>()->fontSize = 40;
    ++s.formsOnScreen;
}

void PostError(UmpState& s, double delay, ErrorCallback cb, int code, std::string message) {
    if (!cb) return;
    s.thread.Post(delay, [cb = std::move(cb), code, message = std::move(message)] {
        cb(FormError{code, message});
    });
}

}  // namespace

std::string HashedDeviceId(std::string_view advertisingId) {
    // Two independent FNV-1a passes give the 128 bits the SDK prints as 32 hex digits.
    std::uint64_t a = 0xcbf29ce484222325ULL, b = 0x84222325cbf29ce4ULL;
    for (unsigned char c : advertisingId) {
        a = (a ^ c) * 0x100000001b3ULL;
        b = (b ^ (c + 0x5bu)) * 0x100000001b3ULL;
    }
    return fmt::format("{:016X}{:016X}", a, b);
}

void ConsentInformation::Update(ConsentRequestParameters request, ErrorCallback onDone) {
    UmpState& s = State();
    const DebugGeography geography = EffectiveGeography(request);
    {
        std::lock_guard lock(s.mutex);
        s.lastRequest = request;
    }
    s.thread.Post(s.device.profile.ump.latency, [&s, geography, onDone = std::move(onDone)] {
        const UmpProfile& profile = s.device.profile.ump;
        std::optional<FormError> error;
        if (profile.updateError) {
            error = FormError{kInternalError, *profile.updateError};
        } else {
            std::lock_guard lock(s.mutex);
            bool required = !profile.canRequestAds;
            s.debugGdprApplies.reset();
            if (geography == DebugGeography::EEA) {
                required = true;
                s.debugGdprApplies = 1;
            } else if (geography == DebugGeography::Other) {
                required = false;
                s.debugGdprApplies = 0;
            }
            if (s.obtained) required = false;
            s.updated = true;
            s.consentStatus = s.obtained ? ConsentStatus::Obtained
                                         : (required ? ConsentStatus::Required : ConsentStatus::NotRequired);
            s.privacyOptions = profile.privacyOptionsRequired ? PrivacyOptionsRequirementStatus::Required
                                                              : PrivacyOptionsRequirementStatus::NotRequired;
        }
        if (onDone) onDone(error);
    });
}

bool ConsentInformation::CanRequestAds() {
    UmpState& s = State();
    std::lock_guard lock(s.mutex);
    return s.consentStatus == ConsentStatus::Obtained || s.consentStatus == ConsentStatus::NotRequired;
}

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

std::optional<ConsentRequestParameters> ConsentInformation::LastRequest() {
    UmpState& s = State();
    std::lock_guard lock(s.mutex);
    return s.lastRequest;
}

void ConsentForm::Load(FormCallback onLoaded) {
    UmpState& s = State();
    s.thread.Post(s.device.profile.ump.latency, [&s, onLoaded = std::move(onLoaded)] {
        if (!onLoaded) return;
        const UmpProfile& profile = s.device.profile.ump;
        if (profile.formLoadError) {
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
        onLoaded(std::make_shared<ConsentForm>(Token{}), std::nullopt);
    });
}

void ConsentForm::Show(ErrorCallback onDismissed) {
    UmpState& s = State();
    {
        std::lock_guard lock(mutex_);
        if (used_) {
            PostError(s, 0, std::move(onDismissed), kInvalidOperation, "The consent form has already been shown.");
            return;
        }
        used_ = true;
    }
    const UmpProfile& profile = s.device.profile.ump;
    if (profile.formShowError) {
        PostError(s, profile.latency, std::move(onDismissed), kInternalError, *profile.formShowError);
        return;
    }
    s.rt.mainQueue().Post([&s, cb = std::move(onDismissed)]() mutable { OpenScreen(s, FormKind::Consent, std::move(cb)); });
}

void ConsentForm::ShowPrivacyOptionsForm(ErrorCallback onDismissed) {
    UmpState& s = State();
    s.thread.Post(s.device.profile.ump.latency, [&s, cb = std::move(onDismissed)]() mutable {
        PrivacyOptionsRequirementStatus status;
        {
            std::lock_guard lock(s.mutex);
            status = s.privacyOptions;
        }
        if (status != PrivacyOptionsRequirementStatus::Required) {
            if (cb) cb(FormError{kInvalidOperation, "Privacy options form is not required."});
            return;
        }
        s.rt.mainQueue().Post([&s, cb = std::move(cb)]() mutable { OpenScreen(s, FormKind::PrivacyOptions, std::move(cb)); });
    });
}

bool FormVisible() { return State().formsOnScreen > 0; }

}  // namespace platform::ump
