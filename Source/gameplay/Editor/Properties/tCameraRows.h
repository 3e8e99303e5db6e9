#pragma once

class CameraObject;
class CameraObjectDefault;
class CameraObjectManager;

namespace kz {
class BaseObject;
}

// The rows of placed and default cameras: enabled, type, target, range, field of view, post
// effect, tint, exposure, interpolation factors, use as default, and the default cameras' own
// reference, behaviours, interpolation and assistance.
namespace CameraRows {

// The track's camera manager, or null.
CameraObjectManager* manager();
// The camera of a camera object (placed or default), or null.
CameraObject* cameraOf(const kz::BaseObject* object);
// The default camera whose camera object the object is, or null.
CameraObjectDefault* defaultCameraOf(const kz::BaseObject* object);

void registerRows();

} // namespace CameraRows
