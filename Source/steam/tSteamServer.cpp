/*
 * Starts and stops an anonymous Steam game server and keeps its latest condition in one state
 * value. init only requests the logon; the outcome arrives later through the four callbacks bound
 * in the constructor, while SteamGameServer_RunCallbacks is being called. Each callback overwrites
 * the state, so the last one to arrive decides what getState returns.
 */
#include "Source/steam/tSteamServer.h"

#include "kz/base/kzLogSink.h"

#include <cstring>

using namespace platform::steam;

// The platform's debug lines are for a debugger's eyes: here they go to the game's log once it is
// open, and never to the console, where a person who starts the game without the platform would
// read them before the game's own first line.
void steamDebugOutput(const char* text)
{
    if (kz::hasLogSink())
        KZ_LOG_DEBUG("%s", text);
}

SteamServer::SteamServer()
{
    // The final true marks these as game-server callbacks, as opposed to those of the Steam
    // client.
    m_connected.bind(this, &SteamServer::OnServersConnected, kCallbackServersConnected, true);
    m_connectFailure.bind(this, &SteamServer::OnServerConnectFailure, kCallbackServerConnectFailure, true);
    m_disconnected.bind(this, &SteamServer::OnServersDisconnected, kCallbackServersDisconnected, true);
    m_policy.bind(this, &SteamServer::OnPolicyResponse, kCallbackPolicyResponse, true);
}

bool SteamServer::init()
{
    if (!SteamGameServer_Init(0, kSteamPort, kGamePort, kQueryPort, kServerMode, kVersion)) {
        steamDebugOutput("[Steam] SteamGameServer_Init() failed\n");
        return false;
    }
    // A missing interface is logged but does not fail init; no logon is requested then and the
    // state is left as it was.
    if (ISteamGameServer* server = SteamGameServer())
        server->LogOnAnonymous();
    else
        steamDebugOutput("[Steam] SteamGameServer() interface is invalid\n");
    return true;
}

void SteamServer::shutdown()
{
    ISteamGameServer* server = SteamGameServer();
    if (server == nullptr)
        return;
    // The logoff has to come first, because SteamGameServer_Shutdown ends the interface it is sent
    // through.
    server->LogOff();
    SteamGameServer_Shutdown();
}

void SteamServer::OnServersConnected(const void*)
{
    m_state = StateConnected;
    steamDebugOutput("[Steam] Steam server connected to Steam successfully\n");
}

void SteamServer::OnServerConnectFailure(const void*)
{
    m_state = StateConnectFailed;
    steamDebugOutput("[Steam] Steam server failed to connect to Steam\n");
}

void SteamServer::OnServersDisconnected(const void*)
{
    m_state = StateLoggedOut;
    steamDebugOutput("[Steam] Steam server got logged out of Steam\n");
}

void SteamServer::OnPolicyResponse(const void*)
{
    ISteamGameServer* server = SteamGameServer();
    // A secure answer sets StateConnected even after an earlier failure, and any other answer
    // replaces a connected state with StateNotSecure.
    if (server != nullptr && server->BSecure()) {
        m_state = StateConnected;
        steamDebugOutput("[Steam] Steam server is VAC Secure!\n");
    } else {
        m_state = StateNotSecure;
        steamDebugOutput("[Steam] Steam server is not VAC Secure!\n");
    }
    KZ_LOG_INFO("[Steam] Game server SteamID: 0x%llX\n",
                static_cast<unsigned long long>(server != nullptr ? server->GetSteamID() : 0));
}
