#pragma once

namespace Vexmar {

// The SDK's process-wide start-up and shutdown, counted: only the first start creates the
// process-wide objects, only the matching last shutdown destroys them. Every Core must be
// released before the last shutdown. Not locked: the host starts and stops the SDK from one
// thread at a time.
void SDKStartUp();
void SDKShutDown();
// Starts made and not yet matched by a shutdown.
int SDKStartCount();

// Modules above the core keep process-wide statics of their own, made at their step of the start-up
// and undone at the matching step of the shutdown. A module installs its pair once; when the SDK
// is already started the set-up runs at once.
enum SdkStaticStep {
    SdkStepHttp = 19,
    SdkStepMessages = 21,
    SdkStepPackets = 22,
    SdkStepTransportSettings = 23,
    SdkStepSlidingWindow = 24,
    SdkStepDispatchQueue = 25,
    SdkStepRootTransport = 26,
};
using SdkStaticFunction = void (*)();
void SDKInstallStaticStep(SdkStaticStep eStep, SdkStaticFunction pfStartUp, SdkStaticFunction pfShutDown);

} // namespace Vexmar
