"""pelorin.effects() and pelorin.transitions()."""
import pytest

EFFECT_IDS = ["gaussian_blur", "vignette", "sharpen", "pixelate", "glitch",
              "chromatic_aberration", "grain", "glow", "zoom_blur", "mirror"]
TRANSITION_IDS = ["crossfade", "dip_to_black", "dip_to_white", "wipe_left", "wipe_right",
                  "wipe_up", "wipe_down", "slide"]


def test_effects_list_the_catalogue_in_order(pelorin):
    effects = pelorin.effects()
    assert [e["id"] for e in effects] == EFFECT_IDS
    assert effects[0] == {"id": "gaussian_blur", "label": "Gaussian Blur", "params": [
        {"name": "radius", "label": "Radius", "default": 4.0, "min": 0.0, "max": 64.0}]}
    for effect in effects:
        assert list(effect) == ["id", "label", "params"]
        for param in effect["params"]:
            assert list(param) == ["name", "label", "default", "min", "max"]
            assert all(type(param[k]) is float for k in ("default", "min", "max"))
            assert param["min"] <= param["default"] <= param["max"]


def test_effect_numbers_are_the_f32_values_widened(pelorin):
    by_id = {e["id"]: e for e in pelorin.effects()}
    assert by_id["vignette"]["params"][0]["default"] == 0.6000000238418579
    assert [p["name"] for p in by_id["glitch"]["params"]] == ["amount", "seed"]
    assert [p["name"] for p in by_id["grain"]["params"]] == ["amount", "seed"]
    assert by_id["glow"]["params"][0]["default"] == 0.699999988079071


def test_transitions_list_the_catalogue_in_order(pelorin):
    transitions = pelorin.transitions()
    assert [t["id"] for t in transitions] == TRANSITION_IDS
    for transition in transitions:
        assert list(transition) == ["id", "label"] and isinstance(transition["label"], str)


def test_each_call_makes_new_objects(pelorin):
    first, second = pelorin.effects(), pelorin.effects()
    assert first == second and first is not second and first[0] is not second[0]
    first[0]["id"] = "changed"
    first[1]["params"].clear()
    assert pelorin.effects() == second
    assert pelorin.transitions() is not pelorin.transitions()


@pytest.mark.parametrize("name", ["effects", "transitions"])
def test_functions_take_no_arguments(pelorin, name):
    function = getattr(pelorin, name)
    assert function.__text_signature__ == "()"
    assert function.__doc__ is None
    assert function.__module__ == "pelorin"
    assert function.__self__ is None
    with pytest.raises(TypeError):
        function(1)
    with pytest.raises(TypeError):
        function(x=1)
