// Controller queries for the active player, and the messages to friends this platform lacks.
#include "Source/GameUtils/tGameUtils.h"

#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzTexture.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"

using kz::controls::GameControlMapper;

namespace {

// The local static is built on the first call, so the source can be used whatever order the
// program's files are initialised in. An empty function means that no source is set.
std::function<std::uint32_t()>& activePlayerSource()
{
    static std::function<std::uint32_t()> source;
    return source;
}

GameControlMapper* controlMapper()
{
    return kz::getService<GameControlMapper>();
}

// Whether the test holds for a control of the list for the active player.
template <typename Test>
bool anyControl(std::span<const std::uint32_t> controls, Test test)
{
    // Asked once before the loop, so the whole list is tested for the same player.
    const std::uint32_t player = GameUtils::getActivePlayer();
    GameControlMapper* mapper = controlMapper();
    if (player == GameUtils::kNoActivePlayer || mapper == nullptr)
        return false;
    // The first hit ends the search; an empty list gives false.
    for (const std::uint32_t control : controls) {
        if (test(*mapper, player, control))
            return true;
    }
    return false;
}

} // namespace

std::uint32_t GameUtils::getActivePlayer()
{
    // A set source wins over the profile manager. It is tested first because calling an empty
    // std::function throws; setting an empty one brings the profile manager back.
    if (activePlayerSource())
        return activePlayerSource()();
    kz::system::System* system = kz::system::System::getInstance();
    if (system == nullptr || system->m_profileManager == nullptr)
        return kNoActivePlayer;
    return system->m_profileManager->getActiveProfileIndex();
}

void GameUtils::setActivePlayerSource(std::function<std::uint32_t()> source)
{
    activePlayerSource() = std::move(source);
}

// Takes the dead zone off the magnitude, so the result grows from 0 at its edge instead of
// jumping. With a dead zone of 20, both 15 and 20 give 0, 50 gives 30 and -50 gives -30. The dead
// zone must not be negative.
int GameUtils::applyDeadZone(int value, int deadZone)
{
    if (value > 0)
        return value < deadZone ? 0 : value - deadZone;
    return value > -deadZone ? 0 : value + deadZone;
}

GameUtils::ControlPair GameUtils::getControlPair(std::uint32_t a, std::uint32_t b, int deadZone)
{
    const std::uint32_t player = getActivePlayer();
    GameControlMapper* mapper = controlMapper();
    if (player == kNoActivePlayer || mapper == nullptr)
        return {};
    // The dead zone is applied to each value on its own, not to the length of the pair.
    return {applyDeadZone(mapper->getValue(player, a), deadZone), applyDeadZone(mapper->getValue(player, b), deadZone)};
}

bool GameUtils::anyControlPressed(std::span<const std::uint32_t> controls)
{
    return anyControl(controls, [](const GameControlMapper& mapper, std::uint32_t player, std::uint32_t control) {
        return mapper.wasPressed(player, control);
    });
}

bool GameUtils::anyControlActive(std::span<const std::uint32_t> controls)
{
    return anyControl(controls, [](const GameControlMapper& mapper, std::uint32_t player, std::uint32_t control) {
        // Either sign counts and no dead zone is taken off, so the smallest non-zero value is
        // enough.
        return mapper.getValue(player, control) != 0;
    });
}

bool GameUtils::anyControlReleased(std::span<const std::uint32_t> controls)
{
    return anyControl(controls, [](const GameControlMapper& mapper, std::uint32_t player, std::uint32_t control) {
        return mapper.wasReleased(player, control);
    });
}

void GameUtils::sendGloatMessage(const kz::String&, const kz::String&) {}

void GameUtils::sendStatRowMessage(const kz::String&, const kz::String&) {}

void GameUtils::sendTrackShareMessage(const kz::String&, const kz::String&) {}

void GameUtils::getDisplaySize(float& width, float& height)
{
    auto* display = kz::getService<kz::graphics::Display>();
    // Both outputs are written on each path: with no display or no back buffer the size is 1280 by
    // 720.
    const kz::graphics::Texture* backBuffer = display != nullptr ? display->getBackBuffer() : nullptr;
    width = backBuffer != nullptr ? static_cast<float>(backBuffer->getWidth()) : 1280.0f;
    height = backBuffer != nullptr ? static_cast<float>(backBuffer->getHeight()) : 720.0f;
}
