#pragma once

namespace sqvm {
class Vm;
}

namespace kz {

class SquirrelVirtualMachine;

namespace script {

// Installs the scene-object group into every machine's registerApi from now on, and the scene
// objects' destruction notice that script references rely on. Called once from start-up.
void registerSceneApi();

// After the machine closed: what its scripts made and left to the engine goes.
void releaseSceneApi();

// The group itself: globals, constants, then the classes, in their fixed order.
void registerObjectApi(SquirrelVirtualMachine& machine);

// The parts, in registration order.
void registerSceneGlobals(sqvm::Vm& vm);
void registerSceneConstants(sqvm::Vm& vm);
void registerBaseObjectClasses(sqvm::Vm& vm);
void registerResourceClasses(sqvm::Vm& vm);
void registerOctreeClasses(sqvm::Vm& vm);

} // namespace script
} // namespace kz
