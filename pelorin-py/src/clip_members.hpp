#pragma once
// The member tables of pelorin.Clip for the areas that edit a clip's values; the class
// definition joins them with its timing and placement members (members.hpp).
#include "binding/class.hpp"

namespace pelorin::py {

// position, anchor, scale, rotation, opacity, transform_at, volume, fade_in, fade_out.
ClassParts clip_transform_members();
// add_effect, effects, remove_effect, transition, remove_transition.
ClassParts clip_effect_members();
// animate, remove_keyframe, clear_animation.
ClassParts clip_animation_members();
// text, set_style.
ClassParts clip_text_members();

}  // namespace pelorin::py
