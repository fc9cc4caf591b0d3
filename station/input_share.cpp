#include "station/input_share.h"

#include "hostio/text.h"

namespace station {

namespace {

using Kind = pc::ScriptEvent::Kind;

// Whether the event is the release of a key or button pressed in an earlier boot (and so
// dropped); `keys` and `buttons` are what is still held from there, updated.
bool left_over(const pc::ScriptEvent& e, std::set<pc::Key>* keys,
               std::set<pc::MouseButton>* buttons) {
    if (e.kind == Kind::key_up) return keys->erase(e.key) != 0;
    if (e.kind == Kind::button_up) return buttons->erase(e.button) != 0;
    return false;
}

}  // namespace

bool load_station_script(const std::string& path, InputShare* share, std::string* error) {
    auto script = pc::load_script(path, error);
    if (!script) return false;
    for (const pc::ScriptEvent& e : script->events) {
        if (e.relative) continue;
        *error = hostio::printable_path(path) + ":" + std::to_string(e.line) +
                 ": a station script takes relative times only (+S): each screen and each "
                 "test starts its own clock";
        return false;
    }
    *share = {};
    share->all = std::move(*script);
    return true;
}

std::shared_ptr<const pc::Script> next_share(const InputShare& share) {
    auto out = std::make_shared<pc::Script>();
    std::set<pc::Key> keys = share.keys_down;
    std::set<pc::MouseButton> buttons = share.buttons_down;
    bool placed = false;
    pc::Ticks offset = 0;
    for (size_t i = share.next; i < share.all.events.size(); ++i) {
        pc::ScriptEvent e = share.all.events[i];
        if (left_over(e, &keys, &buttons)) continue;
        if (!placed) {
            // The first event comes its gap after the boot's start.
            offset = e.at - e.after;
            placed = true;
        }
        e.at -= offset;
        out->events.push_back(e);
    }
    return out;
}

void took(InputShare* share, size_t taken) {
    // The releases next_share() dropped are passed over as it passed them.
    std::set<pc::Key> earlier_keys = share->keys_down;
    std::set<pc::MouseButton> earlier_buttons = share->buttons_down;
    size_t given = 0;
    while (share->next < share->all.events.size() && given < taken) {
        const pc::ScriptEvent& e = share->all.events[share->next++];
        if (left_over(e, &earlier_keys, &earlier_buttons)) {
            if (e.kind == Kind::key_up) share->keys_down.erase(e.key);
            if (e.kind == Kind::button_up) share->buttons_down.erase(e.button);
            continue;
        }
        ++given;
        if (e.kind == Kind::key_down) share->keys_down.insert(e.key);
        if (e.kind == Kind::key_up) share->keys_down.erase(e.key);
        if (e.kind == Kind::button_down) share->buttons_down.insert(e.button);
        if (e.kind == Kind::button_up) share->buttons_down.erase(e.button);
    }
}

bool share_ended(const InputShare& share) {
    return next_share(share)->events.empty();
}

}  // namespace station
