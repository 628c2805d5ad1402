"""The type stub pelorin.pyi describes the module as built: the same names, the same
parameters as the module's own text signatures, setters exactly where the module has them,
and a one-line docstring on everything."""

import ast
import os
import pathlib

import pytest

from media_fixtures import media_dir, still_file  # noqa: F401

STUB = pathlib.Path(__file__).resolve().parents[1] / "pelorin.pyi"
SLOTS = {"__getitem__", "__setitem__", "__len__", "__iter__"}


def decorator_names(node):
    names = set()
    for d in node.decorator_list:
        names.add(ast.unparse(d))
    return names


class StubClass:
    def __init__(self, node):
        self.node = node
        self.methods = {}      # name -> FunctionDef
        self.properties = {}   # name -> getter FunctionDef
        self.setters = set()
        for item in node.body:
            if not isinstance(item, ast.FunctionDef):
                continue
            decorators = decorator_names(item)
            if "property" in decorators:
                self.properties[item.name] = item
            elif f"{item.name}.setter" in decorators:
                self.setters.add(item.name)
            else:
                self.methods[item.name] = item


@pytest.fixture(scope="module")
def stub():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    classes, functions, values = {}, {}, set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = StubClass(node)
        elif isinstance(node, ast.FunctionDef):
            functions[node.name] = node
        elif isinstance(node, ast.AnnAssign) and ast.unparse(node.annotation) != "TypeAlias":
            values.add(node.target.id)
    return tree, classes, functions, values


def module_members(cls):
    """The members a class defines itself: public names and the container slots."""
    return {name for name in vars(cls) if not name.startswith("_") or name in SLOTS}


def text_signature_arguments(text, has_self):
    """The ast.arguments of a text signature such as "($self, kind, name=\"\", index=None)"."""
    text = text.replace("$self", "self") if has_self else text
    return ast.parse(f"def f{text}: pass").body[0].args


def shape(arguments, drop_self):
    """Names, kinds and default values of a parameter list, annotations ignored."""
    positional = arguments.posonlyargs + arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    params = [(a.arg, "positional-only" if a in arguments.posonlyargs else "positional",
               None if d is None else ast.literal_eval(d)) for a, d in zip(positional, defaults)]
    if drop_self:
        assert params and params[0][0] == "self", params
        params = params[1:]
    if arguments.vararg is not None:
        params.append(("*" + arguments.vararg.arg, "varargs", None))
    for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults):
        params.append((a.arg, "keyword-only", None if d is None else ast.literal_eval(d)))
    if arguments.kwarg is not None:
        params.append(("**" + arguments.kwarg.arg, "varkw", None))
    return params


def test_the_stub_names_what_the_module_exports(pelorin, stub):
    _, classes, functions, values = stub
    assert set(classes) | set(functions) | values == set(pelorin.__all__)


def test_each_class_has_the_members_of_the_module_class(pelorin, stub):
    _, classes, _, _ = stub
    for name, stub_class in classes.items():
        cls = getattr(pelorin, name)
        methods = set(stub_class.methods) - {"__init__"}
        assert methods | set(stub_class.properties) == module_members(cls), name
        for member in stub_class.properties:
            assert type(vars(cls)[member]).__name__ == "getset_descriptor", (name, member)
        for member in methods:
            assert type(vars(cls)[member]).__name__ != "getset_descriptor", (name, member)


@pytest.mark.parametrize("which", ["functions", "constructors", "methods"])
def test_signatures_match_the_text_signatures(pelorin, stub, which):
    _, classes, functions, _ = stub
    checked = 0
    if which == "functions":
        for name, node in functions.items():
            module_sig = getattr(pelorin, name).__text_signature__
            assert shape(node.args, False) == shape(text_signature_arguments(module_sig, False), False), name
            checked += 1
    elif which == "constructors":
        for name, stub_class in classes.items():
            cls = getattr(pelorin, name)
            init = stub_class.methods.get("__init__")
            if issubclass(cls, BaseException):
                assert init is None, name
                continue
            module_sig = cls.__text_signature__
            # A class the module does not let scripts construct has no constructor in the stub.
            assert (init is None) == (module_sig is None), name
            if init is not None:
                assert shape(init.args, True) == shape(text_signature_arguments(module_sig, False), False), name
                checked += 1
    else:
        for name, stub_class in classes.items():
            cls = getattr(pelorin, name)
            for member, node in stub_class.methods.items():
                if member == "__init__":
                    continue
                module_sig = getattr(cls, member).__text_signature__
                assert module_sig is not None, (name, member)
                static = "staticmethod" in decorator_names(node)
                expected = shape(text_signature_arguments(module_sig, not static), not static)
                assert shape(node.args, not static) == expected, (name, member)
                checked += 1
    assert checked > 0


def writable(obj, name):
    # A value no setter accepts: a setter refuses it as a value, a getter alone as an attribute.
    try:
        setattr(obj, name, object())
    except AttributeError:
        return False
    except Exception:
        return True
    raise AssertionError(f"{name} accepted a plain object")


def test_setters_exist_exactly_where_the_module_has_them(pelorin, stub, still_file):
    _, classes, _, _ = stub
    project = pelorin.Project("stub", fps=30)
    track = project.add_track("text", "titles")
    clip = track.add(pelorin.Text("hi"), 0.0, 1.0)
    media = project.import_media(str(still_file))
    for obj in (project, track, clip, media):
        stub_class = classes[type(obj).__name__]
        for member in stub_class.properties:
            assert (member in stub_class.setters) == writable(obj, member), (type(obj).__name__, member)
        assert stub_class.setters <= set(stub_class.properties)


def test_everything_has_a_one_line_docstring(stub):
    tree, classes, functions, _ = stub
    documented = list(functions.values())
    for stub_class in classes.values():
        documented.append(stub_class.node)
        documented += list(stub_class.methods.values()) + list(stub_class.properties.values())
    for node in documented:
        doc = ast.get_docstring(node)
        assert doc and "\n" not in doc.strip(), node.name


def test_the_built_package_carries_the_stub(pelorin):
    package = pathlib.Path(os.path.dirname(pelorin.__file__))
    assert (package / "__init__.pyi").read_bytes() == STUB.read_bytes()
    assert (package / "py.typed").exists()
