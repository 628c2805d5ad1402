"""The module's surface: names, order, classes, exception classes, docstrings, signatures."""
import importlib
import inspect

import pytest

CLASSES = [
    "Project", "Media", "MediaSlice", "Track", "Clip", "Effect", "Text", "TextStroke",
    "TextBackground", "TextShadow", "Solid", "ShapeStroke", "Rect", "Ellipse", "Polygon",
    "Star", "Line", "Arrow", "Heart",
]
EXCEPTIONS = ["PelorinError", "OverlapError", "TrackKindError", "MediaError", "RenderError"]

# class: (constructor text signature or None, docstring body or None)
CLASS_DOCS = {
    "Project": ('(name, fps=30, canvas="auto", background=None)',
                "A scriptable Pelorin project: editing state plus a lazily created renderer."),
    "Media": (None, "A probed source file in the project's media pool."),
    "MediaSlice": (None, "A trimmed window into a [`Media`] asset (content descriptor, not a copy)."),
    "Track": (None, "A single timeline lane holding non-overlapping clips."),
    "Clip": (None, "A clip placement on a track."),
    "Effect": (None, "An effect in a clip's effect chain."),
    "Text": ('(content, font="", size=90.0, color=None, bold=False, italic=False, underline=False, '
             'case="normal", letter_spacing=0.0, line_spacing=1.2, align=..., wrap=True, '
             'stroke=None, background=None, shadow=None)',
             "A title / caption layer descriptor."),
    "TextStroke": ("(color, width=6.0)", "Outline stroke for a [`Text`] descriptor."),
    "TextBackground": ("(color, radius=0.0)", "Filled card behind a [`Text`] block."),
    "TextShadow": ("(color, blur=0.15, distance=5.0)", "Drop shadow behind a [`Text`] block."),
    "Solid": ("(color)", "A solid fill descriptor."),
    "ShapeStroke": ("(color, width=8.0)", "Outline for a shape (Python name: `ShapeStroke`)."),
    "Rect": ("(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)", None),
    "Ellipse": ("(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)", None),
    "Polygon": ("(sides, width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)", None),
    "Star": ("(points, inner_ratio=0.5, width=200.0, height=200.0, color=None, stroke=None)", None),
    "Line": ("(length=200.0, thickness=8.0, color=None, stroke=None)", None),
    "Arrow": ("(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)", None),
    "Heart": ("(width=200.0, height=200.0, color=None, corner_radius=0.0, stroke=None)", None),
}
NO_CONSTRUCTOR = ["Media", "MediaSlice", "Track", "Clip", "Effect"]


def test_all_lists_the_names_in_order(pelorin):
    expected = EXCEPTIONS + ["effects", "transitions"] + CLASSES + ["__version__"]
    assert pelorin.__all__ == expected
    assert len(expected) == 27
    assert all(hasattr(pelorin, name) for name in pelorin.__all__)


def test_module_definition(pelorin):
    assert pelorin.__doc__ == "The `pelorin` Python module."
    assert importlib.import_module("pelorin") is pelorin
    assert pelorin.__version__ == "0.5.3-alpha.0"


@pytest.mark.parametrize("name", CLASSES)
def test_classes_are_final_builtins_of_object(pelorin, name):
    cls = getattr(pelorin, name)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__bases__ == (object,)
    assert cls.__dictoffset__ == 0 and cls.__weakrefoffset__ == 0
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("name", CLASSES)
def test_class_docstrings_and_signatures(pelorin, name):
    cls = getattr(pelorin, name)
    signature, body = CLASS_DOCS[name]
    assert cls.__text_signature__ == signature
    if signature is None:
        assert cls.__doc__ == body
    else:
        # CPython derives __doc__ from the text after the signature lines.
        assert cls.__doc__ == (body or "")
        names = [part.split("=")[0] for part in signature[1:-1].split(", ")]
        assert list(inspect.signature(cls).parameters) == names


@pytest.mark.parametrize("name", NO_CONSTRUCTOR)
def test_classes_without_constructor_refuse_instances(pelorin, name):
    with pytest.raises(TypeError) as info:
        getattr(pelorin, name)()
    assert str(info.value) == f"cannot create 'builtins.{name}' instances"


def test_exception_classes(pelorin):
    assert pelorin.PelorinError.__bases__ == (Exception,)
    for name in EXCEPTIONS:
        cls = getattr(pelorin, name)
        assert cls.__module__ == "pelorin"
        assert cls.__name__ == cls.__qualname__ == name
        assert cls.__doc__ is None
        if name != "PelorinError":
            assert cls.__bases__ == (pelorin.PelorinError,)
    err = pelorin.MediaError("unknown media: MediaId#7")
    assert err.args == ("unknown media: MediaId#7",) and str(err) == "unknown media: MediaId#7"
    try:
        raise pelorin.OverlapError("x")
    except pelorin.PelorinError as caught:
        assert type(caught) is pelorin.OverlapError


def test_reimport_reuses_classes(pelorin):
    import sys
    saved = sys.modules.pop("pelorin")
    try:
        again = importlib.import_module("pelorin")
        assert again is not saved
        assert again.Clip is saved.Clip and again.PelorinError is saved.PelorinError
        assert again.__all__ == saved.__all__
    finally:
        sys.modules["pelorin"] = saved


# NumPy is imported with the module, not by the first frame: an import hook stands in for
# NumPy missing and for a Ctrl-C arriving while it loads, and watches what a frame imports.
NUMPY_AT_IMPORT = """
import os, signal, sys

# A shell's background job starts with Ctrl-C ignored, and Python then raises nothing for it.
signal.signal(signal.SIGINT, signal.default_int_handler)

class Hook:
    def __init__(self, what):
        self.what, self.seen = what, []
    def find_spec(self, name, path=None, target=None):
        self.seen.append(name)
        if name.startswith("numpy") and self.what == "interrupt":
            sys.meta_path.remove(self)
            os.kill(os.getpid(), signal.SIGINT)
        if name.startswith("numpy") and self.what == "missing":
            raise ModuleNotFoundError("No module named 'numpy'")
        return None

what = sys.argv[1]
if what != "watch":
    sys.meta_path.insert(0, Hook(what))
try:
    import pelorin
except BaseException as error:
    print(type(error).__name__, str(error).split(":")[0], type(error.__cause__).__name__)
    sys.meta_path[:] = [f for f in sys.meta_path if not isinstance(f, Hook)]
    import pelorin
print("numpy" in sys.modules)
project = pelorin.Project("p", fps=10, canvas="1:1")
project.add_track("sticker").add(pelorin.Solid("red"), 0.0, 1.0)
hook = Hook("watch")
sys.meta_path.insert(0, hook)
print(project.get_frame(0.0).ndim, hook.seen)
"""


@pytest.mark.parametrize("what, printed", [
    ("watch", ["True", "3 []"]),
    ("interrupt", ["KeyboardInterrupt  NoneType", "True", "3 []"]),
    ("missing", ["ImportError pelorin needs NumPy, which did not load ModuleNotFoundError", "True", "3 []"]),
])
def test_numpy_is_imported_with_the_module_and_never_by_a_frame(pelorin, what, printed):
    import os
    import subprocess
    import sys
    package = os.path.dirname(os.path.dirname(os.path.abspath(pelorin.__file__)))
    done = subprocess.run([sys.executable, "-c", NUMPY_AT_IMPORT, what], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": package})
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == printed


def test_the_init_symbol_is_the_only_export(pelorin):
    import shutil
    import subprocess
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    out = subprocess.run([nm, "-D", "--defined-only", pelorin.__file__],
                         capture_output=True, text=True, check=True)
    assert [line.split()[-1] for line in out.stdout.splitlines()] == ["PyInit_pelorin"]


def test_a_second_interpreter_cannot_import_the_module(pelorin):
    # The module's classes belong to the interpreter that made them.
    subinterpreters = pytest.importorskip("_xxsubinterpreters")
    other = subinterpreters.create()
    try:
        with pytest.raises(subinterpreters.RunFailedError, match="ImportError"):
            subinterpreters.run_string(other, "import pelorin")
    finally:
        subinterpreters.destroy(other)
    assert pelorin.Clip.__name__ == "Clip"
