/*
 * Turns the component's display calls into traffic on the link to the user-interface program, and
 * that program's messages into component events. Activate prepares the rest: it finds the
 * parameters component, loads the settings, generates the XML files and then starts the program.
 * Display methods use one or both of two ways: a free Send function puts a document on the link,
 * or Build makes a record that carries a command and goes no further than DropRecord. Incoming
 * text passes from MMIMessage to m_answers. m_shown remembers the sale values on screen, and
 * m_captionTrail the way to the current maintenance screen.
 */
#include "mmi/CKIVMMI.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "Data/ICheckoutHistory.h"
#include "Data/IParameters.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IApplicationInfo.h"
#include "KivCore/ITicketFares.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/ApplicationVersion.h"
#include "kivtools/CTrace.h"
#include "mmi/BoxScreens.h"
#include "mmi/CGeneratedXml.h"
#include "mmi/CheckoutScreens.h"
#include "mmi/ContainerScreens.h"
#include "mmi/DeviceTestScreens.h"
#include "mmi/IdentificationScreen.h"
#include "mmi/KIVMMIVersion.h"
#include "mmi/MaintenancePanels.h"
#include "mmi/MaintenanceScreens.h"
#include "mmi/MMICodes.h"
#include "mmi/MMIFlags.h"
#include "mmi/ModeScreens.h"
#include "mmi/SalesDocuments.h"
#include "mmi/ScreenDocument.h"
#include "mmi/ServiceStatus.h"
#include "mmi/TextConverters.h"
#include "Peripherals/CAlsaMixer.h"
#include "Peripherals/CStatvfsSpaceProvider.h"
#include "platform/Process.h"
#include "platform/Utf16.h"

namespace {

// Default source of the file version when the options give none. GetApplicationVersion fills two
// strings, and the description is not needed here.
std::string RunningVersion() {
    std::string description;
    std::string version;
    GetApplicationVersion(description, version);
    return version;
}

// The parameters component as the generated files read it.
class ParametersDictionaries : public IMMIDictionaries {
public:
    explicit ParametersDictionaries(IParameters& parameters) : m_parameters(parameters) {}
    int GetProduct(int type, DictionaryMap& out) override { return m_parameters.GetProduct(type, out); }
    std::list<int> GetLanguageList() override { return m_parameters.GetLanguageList(); }

private:
    // Not owned. CreateGeneratedXml makes the adapter for the length of one run, so the component
    // has to outlive just that call.
    IParameters& m_parameters;
};

// Members not set here, the port among them, keep the defaults of CMMISocket::Options.
CMMISocket::Options LinkOptions(std::chrono::milliseconds framePause) {
    CMMISocket::Options options;
    options.framePause = framePause;
    return options;
}

}  // namespace

CKIVMMI::CKIVMMI(std::uint32_t componentId) : CKIVMMI(componentId, Options{}) {}

// Options left empty get defaults: the running program's version, the ALSA mixer and the statvfs
// disk probe. The order in the body matters: the trace comes first because the answers, the
// starter and the voice guidance take it, and the link precedes the starter because it supplies
// the port.
CKIVMMI::CKIVMMI(std::uint32_t componentId, Options options)
    : CThreadedComponent(componentId, platform::locks::kMmi),
      m_fileVersion(options.fileVersion ? std::move(options.fileVersion)
                                        : std::function<std::string()>(RunningVersion)),
      m_checkoutHistory(options.checkoutHistory),
      m_mixer(options.mixer ? std::move(options.mixer) : std::make_shared<CAlsaMixer>()),
      m_disk(options.disk ? std::move(options.disk) : std::make_shared<CStatvfsSpaceProvider>()) {
    // Each slot carries its own position from the start, so a slot read before its first report
    // already has the right index.
    for (std::size_t i = 0; i < m_peripheralStatus.size(); ++i)
        m_peripheralStatus[i].m_index = static_cast<std::int32_t>(i);
    m_pTrace = std::make_unique<CTrace>("KIVMMI", 0);
    CMMISocket::Options link = LinkOptions(options.framePause);
    // Only the program that the start thread started may take the link.
    link.acceptPeer = [this](std::uint16_t port) { return m_starter && ListenerBelongsTo(m_starter->Pid(), port); };
    // Read before the options are moved into the link, because the starter needs the same port
    // further down.
    const std::uint16_t port = link.port;
    m_pLink = std::make_unique<CMMISocket>(this, std::move(link));
    // The fares component is looked up each time the function is called, so it need not exist yet
    // when this component is built.
    m_answers = std::make_unique<CMMIAnswers>(static_cast<IMMIEventPoster&>(*this), *m_pTrace,
                                              [] { return FindComponent<ITicketFares>(TT_COMP); });
    // These callbacks hold a plain pointer to this object, so the destructor has to stop the
    // starter before the members they use are gone.
    CUiProgramStarter::Ports starter;
    starter.connect = [this] { return ConnectMMI(); };
    starter.connected = [this] { return m_pLink->IsConnected(); };
    starter.cancel = [this] { m_pLink->Close(); };
    starter.alarm = [this](bool lost) { PostLinkAlarm(lost); };
    m_starter = std::make_unique<CUiProgramStarter>(*m_pTrace, std::move(starter), port, options.starter);
    // The voice settings come through a function instead of a copy, so each call of it picks up
    // the values of the latest ReloadConfig.
    m_voice = std::make_unique<CVoiceGuidance>(
        *m_pTrace, *m_pLink, [this] { return VoiceSettings(); }, m_soundNames);
    ClearStationScreenFlags();
    m_pTrace->Debug("CKIVMMI( const long componentId ) - end", 0, __FILE__, __LINE__);
}

// The starter is stopped before the link is closed. Its callbacks call ConnectMMI and use m_pLink,
// and a starter still at work could connect again after the close.
CKIVMMI::~CKIVMMI() {
    Stop();
    m_starter->Stop();
    m_pLink->Close();
}

int CKIVMMI::ReloadConfig() {
    {
        // The component object itself is the lock. FlipDisplay, PlayVoiceGuidance and
        // VoiceSettings take the same one, so what they read comes from before or after a reload
        // and not from the middle of it.
        std::lock_guard guard(*this);
        LoadMMISettings(m_settings, m_pParameters, *m_pTrace);
        m_underTest = m_settings.underTest;
        // A negative setting leaves the starter's present pause as it is; zero is a real value and
        // is passed on.
        if (m_settings.restartPause >= 0)
            m_starter->SetRestartPause(std::chrono::milliseconds(m_settings.restartPause));
    }
    m_answers->SetPrintCommand(m_settings.printCommand);
    m_pTrace->Debug("ReloadConfig() end", 0, __FILE__, __LINE__);
    return 0;
}

// The order counts: the parameters component is needed to load the settings, the settings give the
// languages and file names, and the files have to be on disk before the program that reads them is
// started.
int CKIVMMI::Activate() {
    m_pTrace->Printf("CKIVMMI::Start begin", 0, __FILE__, __LINE__);
    m_pParameters = FindComponent<IParameters>(PARAM_COMP);
    ReloadConfig();
    int result = 0;
    const std::list<int> noLanguages;
    // Without the parameters component the list is empty, so each configured language is filtered
    // out and no document is added.
    const std::list<int>& languageList = m_pParameters ? m_pParameters->GetLanguageList() : noLanguages;
    // The configured languages in their order; the parameters' list only filters.
    for (const auto& [key, name] : m_settings.languages) {
        // The settings key holds the language number as text. A key that does not start with a
        // number gives 0 and survives only if the list contains 0.
        const int language = std::atoi(key.c_str());
        if (std::find(languageList.begin(), languageList.end(), language) == languageList.end()) continue;
        // With the location "xml/" and the name English this gives
        // "xml/ZUB_EnglishGeneratedLabels.xml". The location must end in its own separator, or the
        // folder name runs into the file name.
        m_labelPaths[language] = GeneratedFileName(m_settings.generatedFileLocation, name, "GeneratedLabels.xml");
        m_labelDocuments[language] = std::make_unique<TiXmlDocument>();
        m_soundPaths[language] = GeneratedFileName(m_settings.generatedFileLocation, name, "GeneratedSoundFiles.xml");
        m_soundDocuments[language] = std::make_unique<TiXmlDocument>();
    }
    // A failed generation is traced but does not stop the activation: the program is started all
    // the same and the answer stays 0.
    if (const int generated = CreateGeneratedXml(); generated != 0)
        m_pTrace->Error("In Activate - Error when CreateGeneratedXml", generated, __FILE__, __LINE__);
    m_starter->Start();
    Subscribe(CENTRAL_PROXY_COMP, STATUS_EVENT);
    SendInitialisation();
    m_pTrace->Debug("CKIVMMI::Start end", result, __FILE__, __LINE__);
    return result;
}

// Frees the documents but keeps the path maps. A later Activate puts new documents under the same
// languages.
int CKIVMMI::Disable() {
    m_labelDocuments.clear();
    m_soundDocuments.clear();
    return 0;
}

int CKIVMMI::OnStatus(CKIVEvent&) { return 0; }

int CKIVMMI::OnAutoEvent(CKIVEvent& event) {
    if (event.GetSource() != SELF_COMP)
        m_pTrace->Debug("OnAutoEvent - Ignore auto event with source ID != SELF_COMP", 0, __FILE__, __LINE__);
    return 0;
}

int CKIVMMI::OnTimer(CKIVEvent&) {
    m_pTrace->Warning("CKIVMMI::OnTimer - command acknowledge timeout deleteted, invalidating", 0, __FILE__, __LINE__);
    return 0;
}

void CKIVMMI::MMIMessage(const char* text) {
    m_pTrace->Info("MMIMessage Start", 0, __FILE__, __LINE__);
    // m_answers interprets the text and reports back through the IMMIEventPoster interface of this
    // object, which was handed to it in the constructor.
    m_answers->LoadMMIResponse(text);
    m_pTrace->Info("MMIMessage End", 0, __FILE__, __LINE__);
}

void CKIVMMI::PostAnswerEvent(std::int16_t userType, std::int16_t status, std::optional<std::uint16_t> tag,
                              std::span<const std::uint8_t> data) {
    auto event = std::make_unique<CKIVEvent>(GetComponentId(), AUTO_EVENT);
    event->SetUserType(userType);
    event->SetStatus(status);
    // Without a tag the event goes out with no data at all, whatever the span holds.
    if (tag) event->AddData(*tag, data.data(), data.size());
    SendEvent(*event);
}

// Called by the starter through its alarm callback. Status 1 reports a lost link, and 0 says it is
// no longer lost.
void CKIVMMI::PostLinkAlarm(bool lost) {
    m_shown.Forget();  // a restarted program shows nothing of a sale
    CKIVEvent event(GetComponentId(), ALARM_EVENT);
    event.SetUserType(kUiLinkAlarm);
    event.SetStatus(lost ? 1 : 0);
    SendEvent(event);
}

// Maps the raw pointer and length onto PostAnswerEvent, with status 0. A length of 0 drops the tag
// as well. A null pointer with a length of 4 still posts the tag, but with an empty span, so the
// pointer is never read.
bool CKIVMMI::PostMMIEvent(std::uint16_t userType, std::uint16_t tag, const void* data, std::uint16_t length) {
    PostAnswerEvent(static_cast<std::int16_t>(userType), 0, length ? std::optional<std::uint16_t>(tag) : std::nullopt,
                    std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), data ? length : 0));
    return true;
}

// Common end of the record-based messages. The record is not looked at, so a null pointer is
// acceptable, and the answer is 0 once the component lock could be taken.
template <class Record>
int CKIVMMI::DropRecord(const Record*) {
    std::lock_guard guard(*this);
    return 0;
}

int CKIVMMI::SendMaintMsg(const MMIMaintMsg* record) { return DropRecord(record); }
int CKIVMMI::SendMaintGridMsg(const MMIMaintGridMsg* record) { return DropRecord(record); }
int CKIVMMI::SendUserMsg(const MMIUserMsg* record) { return DropRecord(record); }
int CKIVMMI::SendSelecMsg(const MMISelecMsg* record) { return DropRecord(record); }
int CKIVMMI::SendGenericMsg(const MMIGenericMsg* record) { return DropRecord(record); }

// Makes a value-initialised record in which just the command is set. The display methods built on
// it therefore leave their unused arguments unnamed, and their answer is that of DropRecord.
template <class Record>
int CKIVMMI::Build(std::int32_t command) {
    auto record = std::make_unique<Record>();
    record->command = command;
    return DropRecord(record.get());
}

int CKIVMMI::StopDisplayScrollingMessage() {
    const int result = Build<MMIGenericMsg>(E_KIV_SCROLLING_MSG);
    m_pTrace->Debug("StopDisplayScrollingMessage - end", 0, __FILE__, __LINE__);
    return result;
}

int CKIVMMI::DisplayOutOfService(int, int) {
    StopDisplayScrollingMessage();
    // While the underTest setting is not 0, the service status is not sent, so the screen on show
    // stays; the record is built in both cases.
    if (m_underTest == 0) SendServiceStatus(1, 0);
    return Build<MMIUserMsg>(E_KIV_OUT_OF_SERVICE);
}

int CKIVMMI::DisplaySleepingMode() {
    StopDisplayScrollingMessage();
    return Build<MMIUserMsg>(E_KIV_SLEEPING_MODE);
}

int CKIVMMI::SendInitialisation() { return Build<MMIUserMsg>(E_KIV_INITIALISATION); }
int CKIVMMI::SetDegradedModeIcon(int) { return Build<MMIUserMsg>(E_KIV_DEGRADED_MODE); }
int CKIVMMI::SendDegradedModeIcons() { return Build<MMIUserMsg>(E_KIV_DEGRADED_MODE); }

int CKIVMMI::DisplayHelpMessage(int, const std::list<int>&) {
    const int result = Build<MMIUserMsg>(E_KIV_INFORMATION);
    m_pTrace->Debug("DisplayHelpMessage: end", 0, __FILE__, __LINE__);
    return result;
}

int CKIVMMI::DisplayComputedPrice(int, int) {
    m_pTrace->Debug("CKIVMMI::DisplayComputedPrice", 0, __FILE__, __LINE__);
    return Build<MMIUserMsg>(E_KIV_COMPUTED_PRICE);
}

int CKIVMMI::DisplayInformation(int screen, int, int, int otherScreen) {
    // The second number counts only when the first is 0: screen 0 with otherScreen 300 shows 300,
    // while screen 12 with otherScreen 300 shows 12. The totals are zero because no sale is being
    // summed up here.
    DisplayDistributionStatus(screen != 0 ? screen : otherScreen, 0, 0, 0);
    return Build<MMIUserMsg>(E_KIV_INFORMATION);
}

int CKIVMMI::DisplayAction(const std::list<int>&, bool transparentArea) {
    if (!transparentArea) m_pTrace->Debug("No transpArea", 0, __FILE__, __LINE__);
    return Build<MMIUserMsg>(E_KIV_ACTION);
}

int CKIVMMI::DisplayPaymentScreen(int, int) {
    StopDisplayScrollingMessage();
    return Build<MMIUserMsg>(E_KIV_PAYMENT_MEANS);
}
// The three kinds share the plain payment screen; separate methods let the caller name the kind
// without a parameter for it.
int CKIVMMI::DisplayPaymentScreenKind27(int toPay, int paid) { return DisplayPaymentScreen(toPay, paid); }
int CKIVMMI::DisplayPaymentScreenKind28(int toPay, int paid) { return DisplayPaymentScreen(toPay, paid); }
int CKIVMMI::DisplayPaymentScreenKind32(int toPay, int paid) { return DisplayPaymentScreen(toPay, paid); }

int CKIVMMI::DisplayTransactionEnd(int, int change, int unitPrice, int, int quantity, int failed) {
    // Failure goes before the other cases, so a failed sale shows 300 with zero amounts even if
    // change is due. Otherwise a price of 250, a quantity of 2 and change of 100 give status 302
    // with total 500, and the same sale without change gives 301.
    if (failed)
        DisplayDistributionStatus(300, 0, 0, 0);
    else if (change > 0)
        DisplayDistributionStatus(302, unitPrice * quantity, quantity, change);
    else
        DisplayDistributionStatus(301, unitPrice * quantity, quantity, 0);
    return Build<MMIUserMsg>(E_KIV_INFORMATION);
}
int CKIVMMI::DisplayTransactionEndKind27(int, int, int, int, int) { return Build<MMIUserMsg>(E_KIV_INFORMATION); }
int CKIVMMI::DisplayTransactionEndKind28(int, int, int, int, int) { return Build<MMIUserMsg>(E_KIV_INFORMATION); }

int CKIVMMI::DisplayTicketManageScreen(int, const TicketManagementRecord&) {
    m_pTrace->Debug("DisplayTicketManageScreen: end", 0, __FILE__, __LINE__);
    return Build<MMIUserMsg>(E_KIV_TICKET_ADJUSTEMENT);
}
int CKIVMMI::DisplayTicketManagePenalty(int) {
    m_pTrace->Debug("DisplayTicketManagePenalty: end", 0, __FILE__, __LINE__);
    return Build<MMIUserMsg>(E_KIV_TICKET_ADJUSTEMENT);
}
int CKIVMMI::DisplayTicketManageAction(int) {
    m_pTrace->Debug("DisplayTicketManageAction: end", 0, __FILE__, __LINE__);
    return Build<MMIUserMsg>(E_KIV_TICKET_ADJUSTEMENT);
}
int CKIVMMI::HideTicketManageScreen() {
    m_pTrace->Debug("HideTicketManageScreen: end", 0, __FILE__, __LINE__);
    return Build<MMIUserMsg>(E_KIV_TICKET_ADJUSTEMENT);
}

// The service screen replaces whatever a sale had on show, so the station flags and the remembered
// values are reset before it is sent. Without them reset, the next sale could take an old value
// for one still visible. An absent application component leaves the device id empty instead of
// sending 0.
int CKIVMMI::SendServiceStatus(int serviceType, int localStation) {
    ClearStationScreenFlags();
    m_shown.Forget();
    IApplicationInfo* const application = FindComponent<IApplicationInfo>(APPLICATION_COMP);
    return SendServiceStatusObjects(*m_pLink, g_KIVMMIVersion, m_fileVersion(),
                                    application ? std::optional<int>(application->GetDeviceId()) : std::nullopt,
                                    serviceType, localStation);
}

int CKIVMMI::CreateGeneratedXml() {
    // Declared ahead of the generator, which keeps just a pointer to it: locals are destroyed in
    // reverse order, so the adapter outlives its user. Without the parameters component it stays
    // empty and the pointer is null.
    std::optional<ParametersDictionaries> dictionaries;
    if (m_pParameters) dictionaries.emplace(*m_pParameters);
    SGeneratedSources sources;
    sources.parameters = dictionaries ? &*dictionaries : nullptr;
    sources.tickets = FindComponent<ITicketFares>(TT_COMP);
    sources.fareParams = FindComponent<IFareParamInfo>(VERSION_COMP);
    sources.fileVersion = m_fileVersion();
    CGeneratedXml generated(*m_pTrace, m_settings, m_labelDocuments, m_soundDocuments, std::move(sources));
    const int result = generated.CreateGeneratedXml(m_labelPaths, m_soundPaths);
    // Taken over even when the generation failed, so the names match what the last run collected.
    // The generator is a local object, hence the copy.
    m_soundNames = generated.SoundNames();
    return result;
}

int CKIVMMI::DisplayStationPrice(int line, int unitPrice, int totalPrice, int, int selectedStation, int) {
    // The price screen takes the place of the payment and end-of-sale objects, so these must be
    // sent again the next time, even with equal values.
    m_shown.Forget();
    return SendStationPrice(*m_pLink, line, unitPrice, totalPrice, selectedStation);
}
// The payment and end-of-sale screens are drawn again on every cash event that
// concerns them: an object the program already shows is not sent again.
int CKIVMMI::DisplayPaidAmount(int paid) {
    // An unchanged amount answers 0 just like a successful send, so the caller cannot tell the two
    // apart.
    if (!m_shown.PaidChanged(paid)) return 0;
    const int result = SendPaidAmount(*m_pLink, paid);
    // Remembered only after a send that answered 0. A failed one therefore still counts as changed
    // and is tried again on the next call.
    if (result == 0) m_shown.PaidShown(paid);
    return result;
}
int CKIVMMI::DisplayDistributionStatus(int status, int totalPrice, int quantity, int change) {
    const PassengerScreenMemory::Distribution shown{status, totalPrice, quantity, change};
    if (!m_shown.DistributionChanged(shown)) return 0;
    const int result = SendDistributionStatus(*m_pLink, status, totalPrice, quantity, change);
    // The same rule as for the paid amount: status, total, quantity and change are remembered
    // together, and only once they were sent.
    if (result == 0) m_shown.DistributionShown(shown);
    return result;
}
int CKIVMMI::DisplayTouchScreenTest() { return SendTouchScreenTest(*m_pLink); }

// Changes the trail and sends the result in one step. With 23, 22 held, going back to the
// management menu pushes 23 again and sends just 23.
int CKIVMMI::PushCaption(int captionId) { return SendCaptionTrail(m_captionTrail.Push(captionId), false); }

int CKIVMMI::SendCaptionTrail(const std::list<int>& trail, bool leaveOutList) {
    m_shown.Forget();  // every maintenance screen sends its caption trail first
    // A null list tells SendCaptionDocument to leave the captions out, which differs from sending
    // an empty list. The stored trail is not touched here.
    return SendCaptionDocument(*m_pLink, leaveOutList ? nullptr : &trail);
}

// The version is held as UTF-8, while the document takes it in the OEM code page.
int CKIVMMI::DisplayVersionNumber() { return SendVersionDocument(*m_pLink, Utf8ToOem(m_fileVersion())); }

int CKIVMMI::DisplayIdentification(int step, const char* identifier) {
    // Sends a caption document without a list. The trail itself keeps its ids, so the next
    // PushCaption continues from where it was.
    SendCaptionTrail({}, true);
    return SendIdentificationScreen(*m_pLink, step, identifier);
}

// Sets the pattern for the maintenance screens that follow: the caption goes first, then the
// screen document. The answer is that of the screen document alone; a failed caption send is not
// reported to the caller.
int CKIVMMI::DisplayKivManagementMenu() {
    PushCaption(23);
    return SendManagementMenu(*m_pLink, 200, m_menuFunctions.Entries());
}

int CKIVMMI::DisplayKivManagementSubMenu() {
    PushCaption(22);
    return SendManagementMenu(*m_pLink, 201, m_menuFunctions.Entries());
}

int CKIVMMI::DisplayFunctionMenu(int menuCaption) {
    PushCaption(menuCaption);
    return SendFunctionMenu(*m_pLink, menuCaption, m_menuFunctions.Entries());
}

int CKIVMMI::DisplayDeviceCommandResult(int title, int code, std::uint8_t* pending, const char* version) {
    PushCaption(title);
    return SendDeviceCommandResult(*m_pLink, title, code, pending, version);
}

int CKIVMMI::DisplayDeviceAmountResult(int title, int code, std::uint8_t* pending, const char* amount) {
    PushCaption(title);
    return SendDeviceAmountResult(*m_pLink, title, code, pending, amount);
}

int CKIVMMI::DisplayFileSelection(int caption, const std::list<std::u16string>& files) {
    PushCaption(caption);
    std::list<std::string> names;
    // emplace_back gives a reference to the new string, which the conversion fills in place, so
    // the names keep the order of the files.
    for (const std::u16string& file : files) WideToOemString(names.emplace_back(), file);
    return SendFileSelection(*m_pLink, caption, names);
}

// A warning over the current screen, not a step in the menus: no caption is pushed and the trail
// stays as it is.
int CKIVMMI::DisplayNotInPositionWarning(const std::uint8_t* flags) {
    return SendNotInPositionWarning(*m_pLink, flags);
}

// The leading :: selects the free function. Without it the name would find this member again and
// the call would recurse without end.
void CKIVMMI::WideToOemString(std::string& out, std::u16string_view text) { ::WideToOemString(out, text); }
void CKIVMMI::WideToAnsiString(std::string& out, std::u16string_view text) { ::WideToAnsiString(out, text); }

namespace {

constexpr SelectionRule kZubSelection{"DisplayZUBSelection", "E_KIV_SELECTION", {{1, 3}, {1, 8}, {1, 55}, {8, -1}}};
constexpr SelectionRule kPriceSelection{"DisplayPriceSelection", "E_KIV_PRICE_SELECTION", {{1, 3}, {1, 17}, {8, -1}}};
constexpr SelectionRule kNumSelection{
    "DisplayNumSelection", "E_KIV_NUM_SELECTION", {{1, 310}, {1, 311}, {8, -1}, {1, -100}}, {1, -100}};

// Generous: the flip program turns the screen and ends.
constexpr std::chrono::minutes kFlipTimeout{2};

}  // namespace

// The rule decides which lists pass CheckSelectionLists; the number of resulting blocks goes into
// the trace. The answer comes from Build alone and does not depend on the lists.
int CKIVMMI::SendSelection(const SelectionRule& rule, std::int32_t command, const std::vector<SelectionList>& lists) {
    const std::vector<SelectionBlock> blocks = CheckSelectionLists(rule, lists, *m_pTrace);
    const int result = Build<MMISelecMsg>(command);
    m_pTrace->Debug(std::string(rule.operation) + ": end", static_cast<int>(blocks.size()), __FILE__, __LINE__);
    return result;
}

int CKIVMMI::DisplayZUBSelection(const std::vector<SelectionList>& lists) {
    return SendSelection(kZubSelection, E_KIV_SELECTION, lists);
}
int CKIVMMI::DisplayPriceSelection(const std::vector<SelectionList>& lists) {
    return SendSelection(kPriceSelection, E_KIV_PRICE_SELECTION, lists);
}
int CKIVMMI::DisplayNumSelection(const std::vector<SelectionList>& lists) {
    return SendSelection(kNumSelection, E_KIV_NUM_SELECTION, lists);
}
int CKIVMMI::DisplayTransactionEndKind32(int, int, int, int, int, int) {
    return Build<MMISelecMsg>(kTransactionEndKind32Command);
}
int CKIVMMI::DisplayTicketManagePayment(int, int, int, int, int) {
    return Build<MMISelecMsg>(kTicketManagePaymentCommand);
}
int CKIVMMI::DisplayCheckTicket(int) { return Build<MMIUserMsg>(kCheckTicketCommand); }

int CKIVMMI::StartDisplayScrollingMessage(int) {
    const int result = Build<MMIGenericMsg>(E_KIV_SCROLLING_MSG);
    m_pTrace->Debug("StartDisplayScrollingMessage - end", 0, __FILE__, __LINE__);
    return result;
}

int CKIVMMI::DisplayPreSalesDistribution(int, int) { return Build<MMIMaintGridMsg>(kPreSalesGridCommand); }
int CKIVMMI::DisplayPreSalesDistributionError(int, int) { return Build<MMIMaintGridMsg>(kPreSalesGridCommand); }
int CKIVMMI::DisplayPreSalesDistributionEnd(int, int) { return Build<MMIMaintGridMsg>(kPreSalesGridCommand); }
int CKIVMMI::DisplayPreSalesMode() { return Build<MMIMaintGridMsg>(kPreSalesGridCommand); }

void CKIVMMI::FlipDisplay() {
    // The path is copied under the lock and the lock is released at the end of the lambda. Running
    // the program while holding it could block the other users of the lock for as long as
    // kFlipTimeout. An empty path means there is nothing to run.
    const std::string path = [this] {
        std::lock_guard guard(*this);
        return m_settings.flipDisplayPath;
    }();
    if (!path.empty()) {
        const platform::ChildResult run = platform::RunProgramAndWait(path, {}, kFlipTimeout);
        if (!run.started) m_pTrace->Error("Flip Display - " + run.error, 0, __FILE__, __LINE__);
    }
    m_pTrace->Debug("Flip Display - end", 0, __FILE__, __LINE__);
}

void CKIVMMI::MMIResponse(std::int32_t) {
    m_pTrace->Info("MMIResponse Start", 0, __FILE__, __LINE__);
    m_pTrace->Info("MMIResponse End", 0, __FILE__, __LINE__);
}

// Copies the values in one locked step, so they all belong to the same load of the settings. The
// result is filled by position: a new member of SVoiceSettings has to be added here at the
// matching place.
SVoiceSettings CKIVMMI::VoiceSettings() {
    std::lock_guard guard(*this);
    return {m_settings.soundDictionary, m_settings.voiceGuidancePath, m_settings.amountOffset,
            m_settings.quantityOffset, m_settings.languageOffset};
}

void CKIVMMI::PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>& items) {
    // The lock covers just this one flag, so the calls to other components below are made without
    // holding it.
    const bool alternate = [this] {
        std::lock_guard guard(*this);
        return m_settings.alternateLanguage;
    }();
    std::list<int> languages;
    // With alternation on, the items go out with the whole language list of the parameters
    // component; otherwise with the one language that the mode access reports. If the component
    // asked is absent, the list passed on is empty.
    if (alternate) {
        if (m_pParameters) languages = m_pParameters->GetLanguageList();
    } else if (IModeAccess* const mode = GetModeAccess()) {
        languages.push_back(mode->GetVGLanguage());
    }
    m_voice->PlayVoiceGuidance(items, languages);
}

void CKIVMMI::StopSound() { Build<MMIGenericMsg>(E_KIV_PLAYSOUND); }

int CKIVMMI::DisplayAddValueCardInfo(const AddValueCardSummary* card) {
    // A null card sends nothing and answers kScreenNotSent, so the caller can tell it from a
    // queued document.
    return card ? SendAddValueCardInfo(*m_pLink, *card) : kScreenNotSent;
}

int CKIVMMI::SendHighestFare(int count) {
    m_pTrace->Info("RedrowPricePanel", 0, __FILE__, __LINE__);
    // The :: is needed because inside the class the plain name finds this member first, which
    // takes one argument, and the call would not compile.
    return ::SendHighestFare(*m_pLink, count);
}

int CKIVMMI::DisplayPeripheralStates() {
    PushCaption(1);
    // The version document goes between the caption and the menu; its answer is not used, and the
    // menu is sent in any case.
    DisplayVersionNumber();
    return SendPeripheralStatesMenu(*m_pLink, m_menuFunctions.Entries());
}

int CKIVMMI::DisplayTestPeripheralMenu() {
    PushCaption(4);
    return SendTestPeripheralMenu(*m_pLink, m_menuFunctions.Entries());
}

int CKIVMMI::DisplayOperationDataMenu(const std::vector<std::int32_t>& captions) {
    PushCaption(11);
    return SendCaptionMenu(*m_pLink, 300, "FunctionDetail", captions);
}

int CKIVMMI::DisplayFirstInit(const std::vector<std::int32_t>& captions) {
    // The init screens below push 18, 19 and 20. Returning from one of them pushes 17 again, which
    // cuts a trail of 17, 18 back to 17 instead of adding to it.
    PushCaption(17);
    return SendCaptionMenu(*m_pLink, 306, "FirstInitDetail", captions);
}

// The first of five screens that share SendHistoryGrid. They differ in their caption, 12 to 16,
// and in the EHistoryGrid value that selects the layout; the caller prepares the record and keeps
// it.
int CKIVMMI::DisplayTransactionHistory(const MMIMaintGridMsg& record) {
    PushCaption(12);
    return SendHistoryGrid(*m_pLink, EHistoryGrid::Transaction, record);
}

int CKIVMMI::DisplayEventHistory(const MMIMaintGridMsg& record) {
    PushCaption(13);
    return SendHistoryGrid(*m_pLink, EHistoryGrid::Event, record);
}

int CKIVMMI::DisplayIncidentHistory(const MMIMaintGridMsg& record) {
    PushCaption(14);
    return SendHistoryGrid(*m_pLink, EHistoryGrid::Incident, record);
}

int CKIVMMI::DisplayOperationData(const MMIMaintGridMsg& record) {
    PushCaption(15);
    return SendHistoryGrid(*m_pLink, EHistoryGrid::OperationData, record);
}

int CKIVMMI::DisplayAccountingState(const MMIMaintGridMsg& record) {
    PushCaption(16);
    return SendHistoryGrid(*m_pLink, EHistoryGrid::AccountingState, record);
}

int CKIVMMI::ShowBasePanel() {
    // No caption is pushed here, so the memory that SendCaptionTrail would otherwise clear has to
    // be cleared explicitly.
    m_shown.Forget();
    return SendBasePanel(*m_pLink);
}

// Byte flags from callers are turned into bool at this border: any value other than 0 counts as
// set.
int CKIVMMI::DisplayEndOfIntervention(std::uint8_t flag) {
    PushCaption(6);
    return SendEndOfIntervention(*m_pLink, flag != 0);
}

int CKIVMMI::DisplayFirstInitLogicalId(std::int32_t current, std::int32_t keyed) {
    PushCaption(18);
    return SendFirstInitKeyIn(*m_pLink, 307, "LogicalID", current, keyed);
}

int CKIVMMI::DisplayFirstInitDeviceId(std::int32_t current, std::int32_t keyed) {
    PushCaption(19);
    return SendFirstInitKeyIn(*m_pLink, 308, "DeviceID", current, keyed);
}

int CKIVMMI::DisplayFirstInitUdpPort(std::int32_t current, std::int32_t keyed) {
    PushCaption(20);
    return SendFirstInitKeyIn(*m_pLink, 309, "UdpPort", current, keyed);
}

int CKIVMMI::DisplayTokenDispenserTest(int step, const std::int32_t* values, int subStep, std::uint8_t error) {
    PushCaption(5);
    return SendTokenDispenserTest(*m_pLink, step, values, subStep, error != 0);
}

int CKIVMMI::DisplayPrinterTestResult(int result) {
    PushCaption(7);
    return SendPrinterTestResult(*m_pLink, result);
}

int CKIVMMI::DisplayTouchScreenTestResult(int result, const char* text) {
    PushCaption(8);
    return SendTouchScreenTestResult(*m_pLink, result, text);
}

int CKIVMMI::DisplayCoinTest(int state, int first, int second) {
    PushCaption(9);
    return SendCoinTest(*m_pLink, state, first, second);
}

int CKIVMMI::DisplayNoteTest(int state, int amount) {
    PushCaption(10);
    return SendNoteTest(*m_pLink, state, amount);
}

int CKIVMMI::DisplayCscReceiverState() {
    PushCaption(2);
    return SendPeripheralStateGrid(*m_pLink, m_peripheralStateLines.Lines(), m_menuFunctions);
}

int CKIVMMI::DisplayAlarmHistory() {
    PushCaption(3);
    return SendAlarmHistoryGrid(*m_pLink, m_alarmHistoryLines.Lines());
}

int CKIVMMI::DisplayBoxStatusMenu() {
    PushCaption(29);
    return SendBoxStatusMenu(*m_pLink);
}

int CKIVMMI::DisplayBoxStatusHistory(int box, const std::vector<std::uint8_t>& kinds, const std::vector<int>& firsts,
                                     const std::vector<std::time_t>& times, const std::vector<int>& seconds) {
    // The same caption as the box menu. Opening a history from there finds 29 at the end of the
    // trail, so the trail does not grow.
    PushCaption(29);
    // The braces build a BoxHistory of references to the caller's vectors. It lives for this call
    // only, so nothing is copied and nothing may keep it afterwards.
    return SendBoxStatusHistory(*m_pLink, box, {kinds, firsts, times, seconds});
}

int CKIVMMI::DisplayBoxId(std::map<int, int> ids) {
    PushCaption(31);
    return SendBoxIds(*m_pLink, ids);
}

int CKIVMMI::DisplayTokenDump(int firstNumber, int firstQuantity, int secondNumber, int secondQuantity, int step,
                              int dispenser) {
    PushCaption(25);
    return SendTokenDump(*m_pLink, {firstNumber, firstQuantity, secondNumber, secondQuantity}, step, dispenser);
}

int CKIVMMI::DisplayModuleReinsertion() {
    PushCaption(26);
    return SendModuleReinsertion(*m_pLink);
}

int CKIVMMI::DisplayCoinDump(int firstCoin, int secondCoin, int firstHopper, int secondHopper, int step, int drum) {
    PushCaption(27);
    return SendCoinDump(*m_pLink, {firstCoin, secondCoin, firstHopper, secondHopper}, step, drum);
}

// The record is not used; the step alone decides what is sent.
int CKIVMMI::DisplayConfirmOrError(const MMIMaintGridMsg*, int step) {
    PushCaption(28);
    return SendConfirmOrError(*m_pLink, step);
}

int CKIVMMI::DisplayResetRecycler(std::int16_t row, std::uint8_t success) {
    PushCaption(32);
    return SendResetRecycler(*m_pLink, row, success);
}

int CKIVMMI::DisplayResetTokenTrashResult(std::uint8_t done) {
    PushCaption(33);
    return SendResetTokenTrashResult(*m_pLink, done != 0);
}

int CKIVMMI::DisplayContainerInsertion(int function, int step, int id, int value, std::uint8_t showFacial) {
    PushCaption(36);
    return SendContainerInsertion(*m_pLink, {function, id, value, showFacial != 0}, step);
}

int CKIVMMI::DisplayDioTest(std::int16_t row, std::uint8_t result) {
    PushCaption(30);
    return SendDioTest(*m_pLink, row, result);
}

// Sent without a caption, so the trail changes only when DisplayTagTestResult follows.
int CKIVMMI::DisplayTagTestInProgress() { return SendTagTestInProgress(*m_pLink); }

int CKIVMMI::DisplayTagTestResult(std::map<int, int> tags) {
    // DisplayBoxId uses the same caption, so if one of the two screens is already on the trail,
    // opening the other cuts back to that place instead of adding an entry.
    PushCaption(31);
    return SendTagTestResult(*m_pLink, tags);
}

int CKIVMMI::DisplayCommunicationTestResult(const char* address, int step) {
    PushCaption(34);
    return SendCommunicationTestResult(*m_pLink, address, step);
}

int CKIVMMI::DisplayDioSensorTest(const std::uint8_t* states) { return SendDioSensorTest(*m_pLink, states); }

int CKIVMMI::DisplaySamId(std::uint8_t read, const std::uint8_t* id) {
    PushCaption(95);
    return SendSamId(*m_pLink, read != 0, id);
}

int CKIVMMI::DisplayFirmwareVersion(int caption, std::uint8_t read, const char* version) {
    // The caption comes from the caller, since the same screen serves several devices. It also
    // decides whether the trail grows or is cut back.
    PushCaption(caption);
    return SendFirmwareVersion(*m_pLink, read != 0, version);
}

int CKIVMMI::DisplayChangeMode(int choice) {
    PushCaption(24);
    return SendChangeMode(*m_pLink, choice);
}

int CKIVMMI::DisplayRebootInProgress(int step) {
    PushCaption(37);
    return SendPowerScreen(*m_pLink, 210, step);
}

int CKIVMMI::DisplayOsAccessInProgress(int step) {
    PushCaption(38);
    return SendPowerScreen(*m_pLink, 211, step);
}

int CKIVMMI::DisplayShutdownInProgress(int step) {
    // Shares caption 37 with the reboot screen; the two differ in the number given to
    // SendPowerScreen, 210 there and 213 here.
    PushCaption(37);
    return SendPowerScreen(*m_pLink, 213, step);
}

int CKIVMMI::DisplayLoadOperationData(const std::map<std::string, int>* files, int bare) {
    PushCaption(35);
    return SendLoadOperationData(*m_pLink, files, bare != 0);
}

int CKIVMMI::DisplayPrintKeyIn() { return SendPrintKeyIn(*m_pLink); }

int CKIVMMI::DisplaySetSystemTime(const char* text, int step) { return SendSetSystemTime(*m_pLink, text, step); }

int CKIVMMI::DisplayTokenDispenserActions(int serial1, int quantity1, bool alarm1, int serial2, int quantity2,
                                          bool alarm2) {
    const ContainerRow rows[] = {{serial1, quantity1, alarm1}, {serial2, quantity2, alarm2}};
    return SendContainerActions(*m_pLink, 350, rows);
}

int CKIVMMI::DisplayBankNoteActions(int serial1, int quantity1, bool flagA1, int serial2, int quantity2, bool flagA2,
                                    int serial3, int quantity3, bool flagA3, int serial4, int quantity4, bool flagA4,
                                    bool flagB1, bool flagB2) {
    // Rows 1 and 2 have a second flag. Rows 3 and 4 give three values, so their last member keeps
    // its default.
    const ContainerRow rows[] = {{serial1, quantity1, flagA1, flagB1},
                                 {serial2, quantity2, flagA2, flagB2},
                                 {serial3, quantity3, flagA3},
                                 {serial4, quantity4, flagA4}};
    return SendContainerActions(*m_pLink, 351, rows);
}

int CKIVMMI::DisplayCoinActions(int serial1, int quantity1, bool alarm1, int serial2, int quantity2, bool alarm2,
                                int serial3, int quantity3, bool alarm3) {
    const ContainerRow rows[] = {
        {serial1, quantity1, alarm1}, {serial2, quantity2, alarm2}, {serial3, quantity3, alarm3}};
    return SendContainerActions(*m_pLink, 352, rows);
}

int CKIVMMI::DisplayCheckoutScreen(int mode, const std::int32_t* states) {
    return SendCheckoutScreen(*m_pLink, mode, states);
}

int CKIVMMI::DisplayCheckoutResult(int result, bool changeModule, bool tokenDispenser) {
    return SendCheckoutResult(*m_pLink, result, changeModule, tokenDispenser);
}

int CKIVMMI::DisplayCheckoutHistory() {
    std::list<CheckoutHistoryRecord> records;
    // Without a history source the list stays empty and the screen is still sent, with no records.
    if (m_checkoutHistory != nullptr) m_checkoutHistory->GetAll(records);
    return SendCheckoutHistory(*m_pLink, records);
}

int CKIVMMI::DisplayDenominationReport() { return SendDenominationReport(*m_pLink); }

int CKIVMMI::DisplaySetIpResult(const char* ip, int result) { return SendSetIpResult(*m_pLink, ip, result); }

int CKIVMMI::DisplayLoadOperationDataResult(const LoadedFiles* files, int bare) {
    // The same caption as DisplayLoadOperationData, so the result takes the place of the load
    // screen in the trail.
    PushCaption(35);
    // A null pointer is shown as an empty set of files. The temporary lives until the call
    // returns.
    return SendLoadEodScreen(*m_pLink, 328, files ? *files : LoadedFiles(), bare != 0);
}

int CKIVMMI::DisplayRefundModeSetting(int mode) { return SendModeSetting(*m_pLink, 355, 4, mode); }

int CKIVMMI::DisplayPaymentModeSetting(int mode) { return SendModeSetting(*m_pLink, 356, 3, mode); }

int CKIVMMI::DisplayLoudSpeakerVolume(int volume) { return SendLoudSpeakerVolume(*m_pLink, volume); }

int CKIVMMI::DisplayFirmwareUpdateProgress(int caption, int step, int percent) {
    PushCaption(caption);
    return SendFirmwareUpdateProgress(*m_pLink, caption, step, percent);
}

int CKIVMMI::DisplayCardLoaderTest(int caption, int position) {
    PushCaption(caption);
    return SendCardLoaderTest(*m_pLink, caption, position);
}

int CKIVMMI::DisplayUpsTest(const UpsReading* reading, const std::uint8_t* flags) {
    UpsReading shown;
    // A null reading is replaced by the values that FillUpsSampleValues sets, so the screen has
    // numbers in either case. Only the first of the flags is read, and a null pointer counts as
    // not set.
    if (reading != nullptr)
        shown = *reading;
    else
        FillUpsSampleValues(shown);
    return SendUpsTest(*m_pLink, shown, flags && flags[0] != 0);
}

// A null version is sent as an empty text; the second argument has no effect.
int CKIVMMI::DisplayUpsInfo(const char* version, bool) { return SendUpsInfo(*m_pLink, version ? version : ""); }

int CKIVMMI::DisplayLedTest() { return SendLedTest(*m_pLink); }

namespace {

// The file version as the status screen shows it: at most 255 wide characters, in the OEM code page.
constexpr std::size_t kVersionCharacters = 255;

std::string ShownVersion(const std::string& version) {
    std::u16string wide = platform::ToUtf16(version);
    // The cut is made on UTF-16 units before the conversion, so the limit counts wide characters
    // and not OEM bytes: a version of 300 becomes 255. The size test is needed because resize
    // would pad a shorter text with null characters.
    if (wide.size() > kVersionCharacters) wide.resize(kVersionCharacters);
    std::string shown;
    CKIVMMI::WideToOemString(shown, wide);
    return shown;
}

}  // namespace

// Only the reading that the item shows is fetched, so asking for the version touches neither the
// disk nor the mixer. The others keep the defaults of EcuReadings, as they do for an item outside
// 5 to 7.
int CKIVMMI::DisplayEcuStatus(int item) {
    EcuReadings readings;
    if (item == 5) readings.diskFreePercent = GetDiskFreePercent();
    if (item == 6) readings.volumePercent = VolumePercent(GetMixerVolume(kMixerWaveOut));
    if (item == 7) readings.version = ShownVersion(m_fileVersion());
    return SendEcuStatus(*m_pLink, item, readings);
}

int CKIVMMI::GetMixerVolume(std::uint32_t componentType) { return m_mixer->GetVolume(componentType); }

bool CKIVMMI::SetMixerVolume(std::uint32_t componentType, int value) {
    return m_mixer->SetVolume(componentType, value);
}

// Measures the file system that holds the working directory, so the answer depends on where the
// program was started.
int CKIVMMI::GetDiskFreePercent() {
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
    // A failed query and a total of 0 both give 0 percent; the second test also prevents a
    // division by zero.
    if (!m_disk->GetDiskFreeSpace(".", freeBytes, totalBytes) || totalBytes == 0) return 0;
    // Free space is capped at the total, so the result stays within 0 to 100. Multiplying before
    // dividing keeps the integer division from losing the fraction: 30 free of 120 gives 3000 /
    // 120 = 25, while 30 / 120 alone would be 0.
    return static_cast<int>(std::min<std::uint64_t>(freeBytes, totalBytes) * 100 / totalBytes);
}

void CKIVMMI::StorePeripheralStatus(PeripheralStatusRecord record) {
    // The sign is tested before the cast, because a negative index would become a huge unsigned
    // number. A record outside the table is dropped without a trace.
    if (record.m_index < 0 || static_cast<std::size_t>(record.m_index) >= m_peripheralStatus.size()) return;
    std::lock_guard lock(m_statusMutex);
    // The record's own index picks the slot, which keeps the rule set in the constructor: the slot
    // at position i holds index i.
    m_peripheralStatus[static_cast<std::size_t>(record.m_index)] = record;
}

// Returns a copy made under m_statusMutex, so a later store cannot change it in the caller's
// hands. An index past the end gives a default record instead of an error.
PeripheralStatusRecord CKIVMMI::PeripheralStatus(std::size_t index) const {
    std::lock_guard lock(m_statusMutex);
    return index < m_peripheralStatus.size() ? m_peripheralStatus[index] : PeripheralStatusRecord{};
}
