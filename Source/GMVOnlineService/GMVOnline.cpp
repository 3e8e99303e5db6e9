/*
 * Runs the game's connection to its online back end: fetches the configuration, logs the player
 * in, and creates, finds, joins and updates match rooms, while a periodic timer looks for a lost
 * connection. InitConfig must have fetched a configuration before Login can start; WaitLogin then
 * completes the log-in and binds the account clients to the credentials. Back-end calls are
 * started on a call context, and WaitGMVCall blocks until they end or a deadline passes. Many room
 * methods share one context, m_roomContext, and searches share m_roomList, so a new search drops
 * the results of the one before.
 */
#include "Source/GMVOnlineService/GMVOnline.h"

#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GMVOnlineService/VelbyWin/velbywinManager.h"
#include "Source/GMVOnlineService/ZorvanGMVNatAdapter.h"
#include "Source/GMVOnlineService/ZorvetSkillDataDDL.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzOnlineKeys.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzSystem.h"
#include "platform/net/netInterfaces.h"

#include "Galdermoot/Core/Client/AccountManagementClient.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Common/AccessKey.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/NotificationEventManager.h"
#include "Galdermoot/Services/HovAccountManagement/src/Client/HovAccountManagementClient.h"
#include "Galdermoot/Services/HovAuthentication/src/Client/HovAuthenticationClient.h"
#include "Galdermoot/Services/MatchMaking/src/Client/MatchMakingClient.h"
#include "Galdermoot/Services/MatchMaking/src/Common/Gathering.h"

#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/UPnP/UPnP.h"

#include <cstdio>
#include <cstring>

namespace Vexmar {

namespace {

Zor_GMVOnline* g_instance = nullptr;

// Indexed by the log-in state's value in getLoginStateName, so the order must follow the states,
// with GMV_CONNTECTTED last.
const char* const kLoginStateNames[] = {"GMV_OFFLINE", "GMV_LOGGIN", "GMV_LOGINGSUCCESSFULLY", "GMV_CONNTECTTED"};

String outcomeText(const CallContext& context, const char* title)
{
    return Result::GetErrorDescription(String(title), static_cast<qUnsignedInt32>(context.GetOutcome().GetReturnCode()));
}

std::list<StationURL> toList(const kz::online::GMVWrapper::URLs& urls)
{
    return std::list<StationURL>(urls.begin(), urls.end());
}

void appendTo(kz::online::GMVWrapper::URLs& out, const std::list<StationURL>& urls)
{
    out.insert(out.end(), urls.begin(), urls.end());
}

} // namespace

// Returns true for success alone; a failure, a cancellation and a time-out all give false, and the
// context's state tells more. On a time-out it first tries to cancel the call. A call that refuses
// is asked to stop and gets a further kGMVStopDeadlineMs to do so.
bool WaitGMVCall(CallContext& context, uint32_t deadlineMs)
{
    // The state is read again after a failed wait, because the call may have ended just past the
    // deadline; its own outcome then counts, not a time-out.
    if (context.Wait(deadlineMs) || context.GetState() != CallContext::CallInProgress)
        return context.GetState() == CallContext::CallSuccess;
    if (context.Cancel()) {
        KZ_LOG_ERROR("The back end did not answer a call within %u ms; the call is cancelled\n", deadlineMs);
        return false;
    }
    // A call that may not be cancelled (a port mapping on its own thread) ends itself when asked.
    context.SetFlags(CallContext::StopRequest);
    if (!context.Wait(kGMVStopDeadlineMs) && context.GetState() == CallContext::CallInProgress)
        KZ_LOG_ERROR("A back-end call that may not be cancelled still runs %u ms after it was asked to stop\n",
                     kGMVStopDeadlineMs);
    else
        KZ_LOG_ERROR("The back end did not answer a call within %u ms; the call was stopped\n", deadlineMs);
    return false;
}

void PrintGMVError(const CallContext& context, const char* text)
{
    KZ_LOG_INFO("GMV error:%s,Error Cause:%s\n", text, outcomeText(context, "On GMV Error Code").CStr());
}

bool ProcessGMV(CallContext& context, const char* step)
{
    if (WaitGMVCall(context)) {
        KZ_LOG_INFO("Success To do the %s\n", step);
        return true;
    }
    KZ_LOG_INFO("Failed to do the %s,", step);
    PrintGMVError(context, "");
    return false;
}

void PrintGMVURL(const char* label, StationURL& url)
{
    KZ_LOG_INFO("%s:%s:%d\n", label, url.GetAddress().CStr(), static_cast<int>(url.GetPort()));
}

// Completion callback of m_loginContext; the wrapper points at the value registered in the
// constructor, the Zor_GMVOnline itself. Success moves the state only to GMV_LOGINGSUCCESSFULLY,
// as WaitLogin still has work to do before GMV_CONNTECTTED. Cancellation and failure return it to
// GMV_OFFLINE, which lets Login start again.
void OnLogin(CallContext* context, std::uintptr_t* wrapper)
{
    auto* self = reinterpret_cast<Zor_GMVOnline*>(*wrapper);
    switch (context->GetState()) {
    case CallContext::CallSuccess:
        self->m_loginState = Zor_GMVOnline::GMV_LOGINGSUCCESSFULLY;
        KZ_LOG_INFO("Login in CallBack in successfully\n");
        break;
    case CallContext::CallCancelled:
        self->m_loginState = Zor_GMVOnline::GMV_OFFLINE;
        KZ_LOG_INFO("Login in CallBack Cancelled \n");
        break;
    case CallContext::CallFailure:
        self->m_loginState = Zor_GMVOnline::GMV_OFFLINE;
        KZ_LOG_INFO("Login in CallBack Failed\n");
        KZ_LOG_INFO("Error Cause:%s\n", outcomeText(*context, "On Login Error Code\n").CStr());
        break;
    default:
        break;
    }
}

// Completion callback of m_roomContext, registered with the context's own address so that m_action
// can be read from it. It only logs; the method that waits handles the result. m_action has to be
// set before a call starts for the text to fit.
void OnRoomAction(CallContext* context, std::uintptr_t* roomContext)
{
    const int32_t action = reinterpret_cast<RoomProcContext*>(*roomContext)->m_action.load();
    const CallContext::State state = context->GetState();
    switch (action) {
    case RoomProcContext::Create:
        if (state == CallContext::CallSuccess)
            KZ_LOG_INFO("Create Room Successfully\n");
        else if (state == CallContext::CallFailure)
            KZ_LOG_INFO("Error Cause:%s\n", outcomeText(*context, "On Login Error Code\n").CStr());
        else if (state == CallContext::CallCancelled)
            KZ_LOG_INFO("Call Canceled");
        break;
    case RoomProcContext::Join:
        if (state == CallContext::CallSuccess)
            KZ_LOG_INFO("Join Room Successfully\n");
        break;
    case RoomProcContext::Find:
        if (state == CallContext::CallSuccess)
            KZ_LOG_INFO("Find Room List Successfully In CallBack\n");
        else if (state == CallContext::CallFailure)
            KZ_LOG_INFO("Find room Failure");
        else if (state == CallContext::CallCancelled)
            KZ_LOG_INFO("Find room Canceled");
        break;
    case RoomProcContext::ParticipantURLs:
        if (state == CallContext::CallSuccess)
            KZ_LOG_INFO("Get Room URL Successfully\n");
        break;
    default:
        break;
    }
}

void ZorNotificationEventHandler::ProcessNotificationEvent(const NotificationEvent& oEvent)
{
    // Integer division keeps the thousands: types 6000 to 6999 match, 5999 and 7000 do not.
    if (oEvent.m_uiType / 1000 == 6)
        KZ_LOG_INFO("OnDisconnection\n");
}

// Takes the answer to the lost-connection dialog: 1 leaves the game, 0 plays on, and other values
// do nothing. Playing on reports the player's changed status only while a session is active.
void Zor_GMVOnline::EndConnDiaCallback::onDialogResult(uint32_t /*userValue*/, int32_t choice)
{
    if (choice == 1) {
        // Leaving through the program's own stop lets saves in flight finish and the shut-down run.
        m_owner.stopProgram();
    } else if (choice == 0) {
        if (m_owner.hasActiveGameSession())
            m_owner.notifyActivePlayerOnlineStatus();
    }
}

// The timer starts inactive, and startConnectionWatch makes it periodic later. Only keys that are
// set are copied; m_configId and m_accessKey otherwise keep their initial values. The
// configuration client is made by InitConfig, not here.
Zor_GMVOnline::Zor_GMVOnline(const kz::online::OnlineKeys& keys)
    : kz::system::SoftwareTimer(TypeInactive), m_dialogListener(*this)
{
    if (keys.m_onlineConfigId.isSet())
        m_configId = keys.m_onlineConfigId.text;
    if (keys.m_accessKey.isSet())
        m_accessKey = keys.m_accessKey.text;
    // The back-end client layer is started once; whoever stops the SDK finalises it, after the
    // last SDK object is gone.
    if (GaldermootInitializeCount() == 0)
        GaldermootInitialize();
    RegisterZorvetSkillDataDDLDeclarations();
    m_authClient = new HovAuthenticationClient();
    m_loginContext = new ProtocolCallContext();
    m_loginContext->RegisterCallback(&OnLogin, reinterpret_cast<std::uintptr_t>(this));
    m_matchClient = new MatchMakingClient();
    m_roomContext = new RoomProcContext();
    m_roomContext->RegisterCallback(&OnRoomAction, reinterpret_cast<std::uintptr_t>(m_roomContext));
    m_participantUrls = new std::list<StationURL>();
    m_hovAccountClient = new HovAccountManagementClient();
    m_accountClient = new AccountManagementClient();
    m_notificationHandler = new ZorNotificationEventHandler();
    m_natAdapter = new Zorvan_GmvNATAdapter(*this, keys.m_natMarker.isSet() ? keys.m_natMarker.text.getData() : nullptr);
    m_natAdapter->installFilter();
    m_rewardsManager = new VelbyWinManager();
    // Set last, so getInstance returns the object only once its members exist. A second object
    // would take over the pointer, which is why the destructor clears it only if it still names
    // the object going away.
    g_instance = this;
}

// Takes the parts down by dependence: the timer first, so that onTimeout no longer reaches the
// object, then the users of the credentials, the credentials, a log-in in progress, and last the
// clients and contexts. m_authClient must outlive the steps that log out or terminate through it.
Zor_GMVOnline::~Zor_GMVOnline()
{
    stopWatch();
    if (g_instance == this)
        g_instance = nullptr;
    delete m_natAdapter;
    // The rewards client's service clients hold the log-in's credentials.
    delete m_rewardsManager;
    m_rewardsManager = nullptr;
    if (m_credentials != nullptr)
        ReleaseCredentials();
    // A log-in still running is ended before its context goes.
    if (m_loginContext->GetState() == CallContext::CallInProgress) {
        // OnLogin writes into this object, and the log-in was given the address of m_credentials,
        // so it has to end before the members go. Terminate is a call with its own context; the
        // log-in is waited for even when Terminate does not start.
        CallContext terminate;
        if (m_authClient->Terminate(&terminate))
            WaitGMVCall(terminate, kGMVStopDeadlineMs);
        WaitGMVCall(*m_loginContext, kGMVStopDeadlineMs);
    }
    delete m_notificationHandler;
    delete m_accountClient;
    delete m_hovAccountClient;
    delete m_participantUrls;
    m_roomList.clear();
    m_roomContext->Release();
    delete m_matchClient;
    m_loginContext->Release();
    delete m_authClient;
    delete m_configClient;
}

Zor_GMVOnline* Zor_GMVOnline::getInstance()
{
    return g_instance;
}

// Reads the connection once before the timer runs, so the first tick has a state to compare with
// and reports only a change.
void Zor_GMVOnline::startConnectionWatch()
{
    bool connected = false;
    m_watchReadable = readInternetState(connected);
    if (!m_watchReadable) {
        KZ_LOG_INFO("Can not Create the networkList Manager");
        return;
    }
    m_connectedToInternet = connected;
    setType(TypePeriodic);
    setPeriod(kWatchPeriodMs);
    startWatch();
}

void Zor_GMVOnline::startWatch()
{
    if (auto* system = kz::system::System::getInstance()) {
        system->getTimerManager().startTimer(this);
        // Set only when the timer was handed to a timer manager, so stopWatch acts only on a timer
        // that was started.
        m_watchStarted = true;
    }
}

void Zor_GMVOnline::stopWatch()
{
    if (!m_watchStarted)
        return;
    if (auto* system = kz::system::System::getInstance())
        system->getTimerManager().stopTimer(this);
    m_watchStarted = false;
}

bool Zor_GMVOnline::readInternetState(bool& connected)
{
    connected = platform::net::hasInternetRoute();
    return true;
}

// Blocks while the configuration is fetched. It can be called again, as the earlier client is
// deleted first. A failed fetch is only logged and the client stays, so later users such as Login
// have to ask IsFetched before they rely on it.
void Zor_GMVOnline::InitConfig()
{
    KZ_LOG_INFO("Preparing Online Server Configuration\n");
    KZ_LOG_INFO(" Online Server Config Using internal value [Retail Version only]\n");
    // The key itself is a secret: only its length is logged.
    KZ_LOG_INFO(" Online Server Access Key[%u characters]\n", static_cast<unsigned>(m_accessKey.getLength()));
    AccessKey::Set(m_accessKey.getData());
    delete m_configClient;
    m_configClient = nullptr;
    // Without an id there is no configuration to fetch: the game goes on offline.
    if (m_configId.getLength() == 0) {
        KZ_LOG_WARNING("The configuration names no online configuration id: the game runs offline\n");
        return;
    }
    m_configClient = new OnlineConfigClient(String(m_configId.getData()));
    KZ_LOG_INFO(" Online Server Config Id (OCID)[%s]\n", m_configId.getData());
    CallContext fetch;
    if (!m_configClient->FetchConfig(&fetch) || !WaitGMVCall(fetch)) {
        KZ_LOG_INFO(" Failed to Fetch Online Server Configure!!!\n");
        PrintGMVError(fetch, "Failed to initialize OnlineConfig");
    }
    StationURL server;
    if (m_configClient->IsFetched() && m_configClient->GetSandboxURL(&server))
        KZ_LOG_INFO(" Online Server GMV address[%s]\n", server.GetAddress().CStr());
    else
        KZ_LOG_INFO(" Online Server GMV address[%s]\n", "Call failed");
    // Usage tracking on the same access key, when there is a configuration to find its back end
    // in (without one its tags could never be delivered, and every exit would wait for them).
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->Setup(m_configClient->IsFetched(), m_accessKey);
}

// Starts a log-in and returns without waiting; WaitLogin completes it. The return value is 0 in
// every case, so the outcome is read from the log-in state. In any state but GMV_OFFLINE the call
// does nothing, which keeps a second log-in off the shared m_loginContext.
int32_t Zor_GMVOnline::Login(const kz::String& userName, const kz::String& password)
{
    if (m_loginState.load() != GMV_OFFLINE)
        return 0;
    // Credentials can remain after a lost connection, which only resets the state; they are logged
    // out before the new log-in writes to m_credentials.
    if (m_credentials != nullptr)
        ReleaseCredentials();
    m_userName = userName;
    StationURL server;
    if (m_configClient == nullptr || !m_configClient->IsFetched() || !m_configClient->GetSandboxURL(&server)) {
        KZ_LOG_INFO("Can not find the login server\n");
        return 0;
    }
    m_loginServerAddress = server.GetAddress().CStr();
    m_loginServerPort = server.GetPort();
    // The state is set before the call starts, so that a completion arriving at once is not
    // overwritten.
    m_loginState = GMV_LOGGIN;
    if (!m_authClient->Login(m_loginContext, String(m_accessKey.getData()), String(userName.getData()),
                             String(password.getData()), String(""), &m_credentials)) {
        // A call that did not start has its state taken back here, or every later Login would
        // return at its first check.
        m_loginState = GMV_OFFLINE;
        return 0;
    }
    // Never the password itself.
    KZ_LOG_INFO("Begin to Login as User with Server %s:%d,user:%s,pwd:%s \n", m_loginServerAddress.getData(),
                static_cast<int>(m_loginServerPort), userName.getData(), "****");
    return 0;
}

// Waits for the log-in begun by Login and does the work that follows success. Two states are
// accepted because OnLogin may already have run: GMV_LOGGIN before it, GMV_LOGINGSUCCESSFULLY
// after it. A failure or cancellation is only logged here, since OnLogin is what returns the state
// to offline.
int32_t Zor_GMVOnline::WaitLogin()
{
    const int32_t state = m_loginState.load();
    if (state != GMV_LOGGIN && state != GMV_LOGINGSUCCESSFULLY)
        return 0;
    WaitGMVCall(*m_loginContext);
    switch (m_loginContext->GetState()) {
    case CallContext::CallSuccess:
        OnLoginSuccessfully();
        // Set after the clients are bound; from here on onTimeout treats a missing log-in as a
        // lost connection.
        m_loginState = GMV_CONNTECTTED;
        KZ_LOG_INFO("Login Complete\n");
        break;
    case CallContext::CallFailure:
        KZ_LOG_INFO("Error Cause:%s\n", outcomeText(*m_loginContext, "On Login Error Code\n").CStr());
        break;
    case CallContext::CallCancelled:
        KZ_LOG_INFO("Call Canceled");
        break;
    default:
        break;
    }
    return 0;
}

// Logs in as a guest and blocks until the call ends. Address and port are those stored by the last
// Login that found a server, so that has to come first. The return value alone tells the outcome;
// m_loginState does not change.
bool Zor_GMVOnline::LoginAnonymous()
{
    KZ_LOG_INFO("Begin to Login Anonymously\n");
    CallContext context;
    if (!m_authClient->GuestLogin(&context, String(m_loginServerAddress.getData()), m_loginServerPort,
                                  String(m_accessKey.getData()), &m_credentials))
        return false;
    if (!WaitGMVCall(context))
        return false;
    KZ_LOG_INFO("Login anonymous host successfully");
    return true;
}

// Prepares what needs a logged-in player: notifications, the NAT type, the skill data types and
// the account clients. If the player's own addresses cannot be read, the list stays empty and the
// earlier NAT type is kept.
void Zor_GMVOnline::OnLoginSuccessfully()
{
    if (NotificationEventManager* notifications = m_authClient->GetNotifications())
        notifications->RegisterHandler(m_notificationHandler);
    URLs own;
    if (m_credentials != nullptr)
        GetStationURL(m_credentials->GetPrincipalID(), own);
    if (own.size() >= 2) {
        KZ_LOG_INFO("public URL:%s,private URL:%s\n ", own[0].GetText().CStr(), own[1].GetText().CStr());
    }
    m_natType = natTypeFromURLs(own, m_natType.load());
    KZ_LOG_INFO("Nat type:%d\n", static_cast<int>(m_natType.load()));
    if (AnyDataAdapter* adapter = AnyDataAdapter::GetInstance()) {
        // A type registered by an earlier log-in stays; the new prototype is then not kept.
        auto* publicXP = new ZorvanPublicSkillXP();
        if (!adapter->RegisterPrototype(publicXP))
            delete publicXP;
        auto* privateXP = new ZorvanPrivateSkillXP();
        if (!adapter->RegisterPrototype(privateXP))
            delete privateXP;
    }
    m_hovAccountClient->Bind(m_credentials);
    m_accountClient->Bind(m_credentials);
}

// One address gives 1; two or more give 2 when the first two share a port and 3 when they differ.
// Ports 5000 and 5000 give 2, 5000 and 61000 give 3. No address returns the previous type.
uint8_t Zor_GMVOnline::natTypeFromURLs(URLs& urls, uint8_t previous)
{
    if (urls.size() >= 2)
        return urls[0].GetPort() == urls[1].GetPort() ? 2 : 3;
    if (urls.size() == 1)
        return 1;
    return previous;
}

void Zor_GMVOnline::setRewardsEnabled(bool on)
{
    m_rewardsManager->setEnabled(m_authClient, on);
}

// Credentials can outlast the connection, so the client is asked as well.
bool Zor_GMVOnline::isLoggedIn()
{
    return m_credentials != nullptr && m_authClient->IsLoggedIn();
}

const char* Zor_GMVOnline::getLoginStateName() const
{
    const int32_t state = m_loginState.load();
    // A value outside the table reads as the first name instead of going past its end.
    return state >= 0 && state <= GMV_CONNTECTTED ? kLoginStateNames[state] : kLoginStateNames[0];
}

// Repeated calls do nothing, as the pointer is null after the first. The next completed log-in
// binds the account clients to its new credentials.
void Zor_GMVOnline::ReleaseCredentials()
{
    if (m_credentials == nullptr)
        return;
    m_authClient->Logout(m_credentials);
    m_credentials = nullptr;
}

// CreateRoom and findRooms bind on each call and so follow a new log-in. Methods that go straight
// to the client, such as JoinRoom, use the binding already in place.
bool Zor_GMVOnline::BindMatchClient()
{
    return m_matchClient->Bind(m_credentials);
}

bool Zor_GMVOnline::waitRoomCall(RoomProcContext& context)
{
    return WaitGMVCall(context);
}

// Registers a new room and blocks until the call ends. Returns the room's id, also kept in
// m_currentRoomId, or -1 when nobody is logged in or the call fails; m_currentRoomId then keeps
// its old value.
int32_t Zor_GMVOnline::CreateRoom(const char* description, const char* /*ignored*/, uint32_t flags,
                                  uint32_t maxParticipants)
{
    if (m_credentials == nullptr) {
        KZ_LOG_INFO("User does not logged in");
        return -1;
    }
    BindMatchClient();
    auto* room = new Gathering();
    room->m_uiMinParticipants = 1;
    // Only the low 16 bits are kept: 16 stays 16, while 65537 becomes 1.
    room->m_uiMaxParticipants = static_cast<qUnsignedInt16>(maxParticipants & 0xFFFFu);
    room->m_uiParticipationPolicy = 1;
    room->m_uiPolicyArgument = 0;
    room->m_uiFlags |= flags;
    room->m_strDescription = String(description != nullptr ? description : "");
    GatheringHolder holder(room);
    m_roomContext->m_action = RoomProcContext::Create;
    if (!m_matchClient->RegisterGathering(m_roomContext, holder) || !waitRoomCall(*m_roomContext)) {
        PrintGMVError(*m_roomContext, "Can not Create a room");
        return -1;
    }
    // The id is read from the room object only after the call has succeeded, and while holder is
    // still in scope.
    m_currentRoomId = static_cast<int32_t>(room->m_idMyself);
    return m_currentRoomId;
}

// Returns the given id on success, else -1. The wait is skipped when Participate does not start,
// since the shared context could still carry the state of an earlier call.
int32_t Zor_GMVOnline::JoinRoom(int32_t id)
{
    m_roomContext->m_action = RoomProcContext::Join;
    if (m_matchClient->Participate(m_roomContext, static_cast<qUnsignedInt32>(id), String("")) &&
        waitRoomCall(*m_roomContext)) {
        KZ_LOG_INFO("Join room: %d successfully\n", id);
        return id;
    }
    KZ_LOG_INFO("Failed to Join Room:%d,", id);
    PrintGMVError(*m_roomContext, "");
    return -1;
}

bool Zor_GMVOnline::UpdateRoomState(int32_t id, int32_t state)
{
    // A context of its own leaves m_roomContext alone, so states can be changed while
    // UpdateOwnerRoomStateToFinish walks its search results.
    RoomProcContext context;
    if (m_matchClient->SetState(&context, static_cast<qUnsignedInt32>(id), static_cast<qUnsignedInt32>(state)) &&
        WaitGMVCall(context)) {
        KZ_LOG_INFO("Update Room:%d State Successfully\n", id);
        return true;
    }
    KZ_LOG_INFO("Failed to Update room:%d ", id);
    PrintGMVError(context, "");
    return false;
}

bool Zor_GMVOnline::UpdateSessionHost(int32_t id)
{
    RoomProcContext context;
    if (!m_matchClient->UpdateSessionHost(&context, static_cast<qUnsignedInt32>(id)))
        return false;
    if (WaitGMVCall(context)) {
        KZ_LOG_INFO("Update session host successfully\n");
        return true;
    }
    PrintGMVError(context, "Update Session Host Failed");
    return false;
}

// The call fills a local list first, so out gains the addresses on success and is unchanged on
// failure.
bool Zor_GMVOnline::GetSessionURLs(int32_t id, URLs& out)
{
    RoomProcContext context;
    std::list<StationURL> urls;
    if (!m_matchClient->GetSessionURLs(&context, static_cast<qUnsignedInt32>(id), &urls) || !WaitGMVCall(context)) {
        PrintGMVError(context, "Get Session URLs Failed");
        return false;
    }
    for (StationURL& url : urls)
        KZ_LOG_INFO("Get Session Address %s \n", url.GetAddress().CStr());
    appendTo(out, urls);
    return true;
}

// Looks up the addresses of any principal: the player's own after a log-in, or a room owner's for
// GetRoomOwnerURLs. They are appended, so a caller who wants them alone passes an empty out.
// Without a secure connection client, or after a failed call, out is unchanged.
bool Zor_GMVOnline::GetStationURL(uint32_t principal, URLs& out)
{
    SecureConnectionClient* secure = m_authClient->GetSecureConnectionClient();
    if (secure == nullptr)
        return false;
    ProtocolCallContext context;
    std::list<StationURL> urls;
    if (!secure->RequestURLs(&context, principal, &urls) || !WaitGMVCall(context))
        return false;
    KZ_LOG_INFO("Get Station URL successfully\n");
    appendTo(out, urls);
    return true;
}

void Zor_GMVOnline::getOwnStationURLs(URLs& out)
{
    if (m_credentials != nullptr)
        GetStationURL(m_credentials->GetPrincipalID(), out);
}

bool Zor_GMVOnline::RegisterLocalURLs(int32_t id, const URLs& urls)
{
    if (!m_matchClient->RegisterLocalURLs(m_roomContext, static_cast<qUnsignedInt32>(id), toList(urls)) ||
        !waitRoomCall(*m_roomContext))
        return false;
    KZ_LOG_INFO("the Register Local urls addresses\n");
    return true;
}

bool Zor_GMVOnline::RegisterLocalURL(int32_t id, const StationURL& url)
{
    StationURL copy(url);
    KZ_LOG_INFO("the Register Local url address:%s\n", copy.GetText().CStr());
    return m_matchClient->RegisterLocalURL(m_roomContext, static_cast<qUnsignedInt32>(id), url) &&
           waitRoomCall(*m_roomContext);
}

// Appends the participants' ids to out. True with nothing appended means a room without
// participants.
bool Zor_GMVOnline::GetParticipant(const int32_t* id, std::list<uint32_t>& out)
{
    ProtocolCallContext context;
    std::list<qUnsignedInt32> participants;
    // A call that could not start is a failure: reporting success would hand the caller an empty
    // list as if the room had nobody.
    if (!m_matchClient->GetParticipants(&context, static_cast<qUnsignedInt32>(*id), &participants, true))
        return false;
    // A call cancelled, or never answered, is no more an empty room than one that failed.
    if (!WaitGMVCall(context)) {
        KZ_LOG_INFO("Get Participants UnSuccessfully");
        return false;
    }
    KZ_LOG_INFO("Get Participants Successfully");
    out.insert(out.end(), participants.begin(), participants.end());
    return true;
}

// Unlike the list form, this replaces the contents of out, and only on success.
bool Zor_GMVOnline::GetParticipant(int32_t id, std::vector<uint32_t>& out)
{
    std::list<uint32_t> participants;
    if (!GetParticipant(&id, participants))
        return false;
    out.assign(participants.begin(), participants.end());
    return true;
}

// The addresses go to m_participantUrls, not to the caller. The list is emptied before the call,
// so a request that does not start leaves no addresses of another room behind.
bool Zor_GMVOnline::GetParticipantURL(int32_t id)
{
    m_participantUrls->clear();
    m_roomContext->m_action = RoomProcContext::ParticipantURLs;
    if (!m_matchClient->GetParticipantsURLs(m_roomContext, static_cast<qUnsignedInt32>(id), m_participantUrls) ||
        !waitRoomCall(*m_roomContext))
        return false;
    KZ_LOG_INFO("the participants number:%d\n", static_cast<int>(m_participantUrls->size()));
    for (StationURL& url : *m_participantUrls)
        KZ_LOG_INFO("the participants url address:%s, id is %d\n", url.GetAddress().CStr(), static_cast<int>(url.GetPID()));
    return true;
}

// A call that ends well is not enough: IsMapped must confirm the mapping before success is
// reported.
bool Zor_GMVOnline::SetUPNPMapping(uint16_t port)
{
    UPnP upnp;
    CallContext context;
    if (upnp.AddMapping(&context, port, "Halvorn") && WaitGMVCall(context) && upnp.IsMapped()) {
        KZ_LOG_INFO("Succeeded to add mapping port %d \n", static_cast<int>(port));
        return true;
    }
    KZ_LOG_INFO("Failed to add mapping port %d \n", static_cast<int>(port));
    return false;
}

// This runs a search, so the results of an earlier one are gone afterwards.
bool Zor_GMVOnline::GetRoomOwnerURLs(int32_t id, URLs& out)
{
    Gathering* room = FindRoomByID(id);
    return room != nullptr && GetStationURL(room->m_pidOwner, out);
}

// Decides which texts BeginFindRoomByDesc may put into its query. Null is refused, while an empty
// text passes.
bool Zor_GMVOnline::isSearchableDescription(const char* description)
{
    if (description == nullptr)
        return false;
    const size_t length = std::strlen(description);
    return length <= kMaxDescriptionLength && std::strpbrk(description, "'\\") == nullptr;
}

// Starts a search on m_roomContext and returns whether it started; waiting is the caller's part.
// The list is emptied first, so Gathering pointers from earlier searches must not be used after
// this. At most kSearchSize rooms are asked for, from the first match on.
bool Zor_GMVOnline::findRooms(const kz::String& query)
{
    m_roomList.clear();
    BindMatchClient();
    m_roomContext->m_action = RoomProcContext::Find;
    ResultRange range;
    range.m_uiOffset = 0;
    range.m_uiSize = kSearchSize;
    return m_matchClient->FindBySQLQuery(m_roomContext, String(query.getData()), range, &m_roomList);
}

// First half of the search for open rooms: it starts the query and returns, and
// WaitFindEmptyRoomByDesc collects the result. No other call should use m_roomContext in between,
// as that context carries the search's outcome.
void Zor_GMVOnline::BeginFindRoomByDesc(const char* description)
{
    if (m_credentials == nullptr)
        return;
    m_searchPending = false;
    // The description goes into the query's text: only the game's own short names without a
    // quote or backslash are taken, so that outside text can never change the query.
    if (!isSearchableDescription(description)) {
        KZ_LOG_WARNING("A room description that the search cannot take was refused\n");
        return;
    }
    char query[100];
    // The fixed text takes 76 characters, which with the terminator leaves 23 of the 100 bytes for
    // the description. Anything longer would cut off the end of the query, so
    // kMaxDescriptionLength must not exceed 23.
    std::snprintf(query, sizeof(query),
                  "WHERE type = 'Gathering' AND description = '%s' AND state = 0 ORDER BY id DESC", description);
    if (!findRooms(kz::String(query)))
        return;
    m_searchPending = true;
    KZ_LOG_INFO("Begin to Find Empty Room\n");
}

// Waits for a search that BeginFindRoomByDesc started, then fills out with pointers to the rooms
// held by m_roomList. They last until the next search empties that list. Empty holders are
// skipped, so out can be shorter than the logged size.
void Zor_GMVOnline::WaitFindEmptyRoomByDesc(std::vector<Gathering*>& out)
{
    if (m_credentials != nullptr && m_searchPending) {
        if (waitRoomCall(*m_roomContext))
            KZ_LOG_INFO("Find Room Message Successfully,the room size:%d\n", static_cast<int>(m_roomList.size()));
        else
            PrintGMVError(*m_roomContext, "Failed to find empty room");
    }
    out.clear();
    for (const GatheringHolder& holder : m_roomList) {
        if (holder.Get() == nullptr)
            continue;
        out.push_back(holder.Get());
        KZ_LOG_INFO("the roomid:%d\n", static_cast<int>(holder->m_idMyself));
    }
}

// Copies id and size out of the found rooms, so these results stay usable after a later search.
void Zor_GMVOnline::WaitFindEmptyRoomByDesc(std::vector<Room>& out)
{
    std::vector<Gathering*> rooms;
    WaitFindEmptyRoomByDesc(rooms);
    out.clear();
    for (const Gathering* room : rooms)
        out.push_back(Room{static_cast<int32_t>(room->m_idMyself), room->m_uiMaxParticipants});
}

// Returns a pointer to a room held by m_roomList, or null when nobody is logged in or the list
// stays empty. It lasts until the next search, so callers read what they need at once.
Gathering* Zor_GMVOnline::FindRoomByID(int32_t id)
{
    if (m_credentials == nullptr)
        return nullptr;
    char query[100];
    std::snprintf(query, sizeof(query), "WHERE type = 'Gathering' AND  id = %d ORDER BY id DESC", id);
    if (findRooms(kz::String(query)) && waitRoomCall(*m_roomContext)) {
        KZ_LOG_INFO("Find room ID: %d successfully \n", id);
    } else {
        KZ_LOG_INFO("Failed to find room ID: %d,", id);
        PrintGMVError(*m_roomContext, "");
    }
    return m_roomList.empty() ? nullptr : m_roomList.front().Get();
}

// Sets the rooms found for one owner to kFinishedRoomState, at most kSearchSize of them in a call.
// A state change that fails is logged by UpdateRoomState and does not stop the loop.
void Zor_GMVOnline::UpdateOwnerRoomStateToFinish(uint32_t ownerId)
{
    if (m_credentials == nullptr)
        return;
    char query[100];
    // The longest id has ten digits and gives a query of 68 characters, within the buffer.
    std::snprintf(query, sizeof(query), "WHERE type = 'Gathering' AND  ownerpid = %u ORDER BY id DESC", ownerId);
    if (findRooms(kz::String(query)) && waitRoomCall(*m_roomContext)) {
        KZ_LOG_INFO("Find owner room  %u successfully \n", ownerId);
    } else {
        KZ_LOG_INFO("Failed to find  OwnerID: %u room \n", ownerId);
        PrintGMVError(*m_roomContext, "");
    }
    for (const GatheringHolder& holder : m_roomList) {
        if (holder.Get() != nullptr)
            UpdateRoomState(static_cast<int32_t>(holder->m_idMyself), kFinishedRoomState);
    }
}

void Zor_GMVOnline::finishOwnRooms()
{
    if (m_credentials != nullptr && m_authClient->IsLoggedIn())
        UpdateOwnerRoomStateToFinish(m_credentials->GetPrincipalID());
}

bool Zor_GMVOnline::Register()
{
    return m_natAdapter->Register();
}

bool Zor_GMVOnline::GetPublicURL(StationURL& out)
{
    return m_natAdapter->GetPublicURL(out);
}

bool Zor_GMVOnline::Probe(StationURL& url)
{
    return m_natAdapter->Probe(url);
}

uint32_t Zor_GMVOnline::getLocalPrincipalId()
{
    return m_credentials != nullptr ? m_credentials->GetPrincipalID() : 0;
}

// Runs once per watch period. A log-in believed complete but gone from the client counts as a lost
// connection. The internet state then acts on changes alone: present before and absent now reports
// the loss, absent before and present now sets the menu online. Logging in again is left to
// others.
void Zor_GMVOnline::onTimeout(uint32_t /*now*/)
{
    if (m_loginState.load() == GMV_CONNTECTTED && (m_credentials == nullptr || !m_authClient->IsLoggedIn())) {
        KZ_LOG_INFO("Lost GMV Connection\n");
        handleLostConnection();
    }
    bool connected = false;
    if (!readInternetState(connected))
        return;
    if (m_connectedToInternet.load()) {
        if (!connected) {
            KZ_LOG_INFO("Lost web Connection\n");
            handleLostConnection();
        }
        // Stored so that the next tick compares with the new state and does not report the same
        // loss again.
        m_connectedToInternet = connected;
        return;
    }
    if (connected) {
        KZ_LOG_INFO("Network Connected\n");
        setMenuOnlineStatus(true);
        m_connectedToInternet = true;
    }
}

// GMV_OFFLINE keeps the first check of onTimeout from firing again at the next tick and lets Login
// start anew. The credentials stay until that Login releases them.
void Zor_GMVOnline::handleLostConnection()
{
    showLostConnectionDialog();
    m_loginState = GMV_OFFLINE;
    setMenuOnlineStatus(false);
}

// Does nothing while the game or its dialog handler is missing. The continue text stands before
// the exit text, matching choices 0 and 1 in EndConnDiaCallback. The listener is a member, so this
// object has to exist when the player answers.
void Zor_GMVOnline::showLostConnectionDialog()
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDialogHandler == nullptr)
        return;
    game->m_pDialogHandler->showDialog(0, &m_dialogListener, GameModeRace::localize("MP_ERROR_OCCURED"),
                                       GameModeRace::localize("MP_NO_CONNECTION"), GameModeRace::localize("GAME_CONTINUE"),
                                       GameModeRace::localize("GAME_EXIT"), kz::String(), true);
}

void Zor_GMVOnline::setMenuOnlineStatus(bool online)
{
    FlashCallBacks::setOnlineStatus(online);
}

void Zor_GMVOnline::notifyActivePlayerOnlineStatus()
{
    FlashCallBacks::activePlayerOnlineStatusChanged(false);
}

bool Zor_GMVOnline::hasActiveGameSession()
{
    kz::online::OnlineSubSystem* online = kz::online::OnlineSubSystem::getInstance();
    return online != nullptr && online->getSessionManager().getActiveSession() != nullptr;
}

void Zor_GMVOnline::stopProgram()
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pProgram == nullptr)
        return;
    // The exit status is set before stop, so it is in place when the shut-down begins.
    game->m_pProgram->setExitStatus(0);
    game->m_pProgram->stop();
}

} // namespace Vexmar
