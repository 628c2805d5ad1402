"""Project.save and Project.load: round trips and refusals."""

import json

import pytest

from media_fixtures import media_dir, video_file  # noqa: F401


def test_round_trip_keeps_the_project(pelorin, tmp_path, video_file):
    project = pelorin.Project("trip", fps=25, canvas="1:1", background="#336699")
    video = project.import_media(str(video_file))
    main = project.add_track("video", "Main")
    titles = project.add_track("sticker", "Shapes")
    main.add(video[0.2:0.6], 1.0)
    titles.add(pelorin.Solid("red"), 0.5, 2.0)
    path = tmp_path / "trip.json"
    assert project.save(str(path)) is None

    loaded = pelorin.Project.load(str(path))
    assert loaded is not project
    assert type(loaded) is pelorin.Project
    assert (loaded.fps, loaded.canvas, loaded.background) == (25.0, "1:1", (0x33, 0x66, 0x99))
    assert [t.name for t in loaded.tracks] == ["Main", "Shapes"]
    assert loaded.duration == project.duration
    assert [m.path for m in loaded.media] == [video.path]
    clip = loaded.track("Main").clips[0]
    assert (clip.start, clip.duration, clip.source_start) == (1.0, 0.4, 0.2)
    assert clip.media.path == video.path
    assert repr(loaded) == repr(project)

    # The loaded project is a project like any other: it takes edits and is saved again.
    loaded.track("Shapes").add(pelorin.Solid("blue"), 3.0, 1.0)
    loaded.save(str(path))
    assert len(pelorin.Project.load(str(path)).track("Shapes")) == 2


def test_file_is_versioned_json(pelorin, tmp_path):
    path = tmp_path / "p.json"
    pelorin.Project("v").save(str(path))
    document = json.loads(path.read_text())
    assert document["schema"]["version"] == 2
    assert document["schema"]["kind"] == "pelorin.project"
    assert document["name"] == "v"


def test_save_into_a_missing_directory(pelorin, tmp_path):
    path = str(tmp_path / "missing" / "p.json")
    with pytest.raises(pelorin.PelorinError) as caught:
        pelorin.Project("a").save(path)
    assert type(caught.value) is pelorin.PelorinError
    assert "os error 2" in str(caught.value)
    with pytest.raises(pelorin.PelorinError) as caught:
        pelorin.Project.load(path)
    assert type(caught.value) is pelorin.PelorinError
    assert str(caught.value).startswith("invalid project")


@pytest.mark.parametrize("text", [
    "",
    "not json",
    "[]",
    '{"schema": {"version": 9, "kind": "pelorin.project"}}',
    '{"schema": {"version": 2, "kind": "other"}}',
    "\x00" * 64,
])
def test_load_refuses_what_is_no_project(pelorin, tmp_path, text):
    path = tmp_path / "bad.json"
    path.write_text(text)
    with pytest.raises(pelorin.PelorinError) as caught:
        pelorin.Project.load(str(path))
    assert type(caught.value) is pelorin.PelorinError


def test_paths_are_str_only(pelorin, tmp_path):
    with pytest.raises(TypeError):
        pelorin.Project("a").save(tmp_path / "p.json")
    with pytest.raises(TypeError):
        pelorin.Project.load(tmp_path / "p.json")


def test_paths_with_a_nul_are_refused(pelorin, tmp_path):
    real = tmp_path / "p.json"
    pelorin.Project("a").save(str(real))
    with pytest.raises(pelorin.PelorinError):
        pelorin.Project("b").save(str(real) + "\0x")
    with pytest.raises(pelorin.PelorinError):
        pelorin.Project.load(str(real) + "\0x")
    assert pelorin.Project.load(str(real)).tracks == []


def test_a_track_named_twice_in_a_loaded_order_is_one_track(pelorin, tmp_path):
    project = pelorin.Project("twice")
    project.add_track("sticker", "S").add(pelorin.Solid("red"), 0.0, 1.0)
    path = tmp_path / "twice.json"
    project.save(str(path))
    document = json.loads(path.read_text())
    document["timeline"]["order"] *= 3
    path.write_text(json.dumps(document))
    loaded = pelorin.Project.load(str(path))
    assert [t.name for t in loaded.tracks] == ["S"]
    assert loaded.track("S").name == "S"
