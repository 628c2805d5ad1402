"""Build, preview and export short edited videos.

Times are seconds (float). Positions are fractions of the canvas measured from its centre
((0, 0) is the middle, +-0.5 the edges, y down). Sizes of text and shapes are pixels of a
canvas 1080 pixels high and scale with the canvas: on a 9:16 canvas (1080 x 1920) the full
width is 607.5 of them. Media is fitted inside the canvas at scale 1. Later tracks draw on top
of earlier ones.

Setting a transform property (position, anchor, scale, rotation, opacity) drops the keyframes
of all five, and setting volume drops its keyframes and both fades: set values first, then
animate and fade.

The renderer does not survive fork: in a process forked after it started, get_frame, export
and load_font raise RenderError. Start worker processes with multiprocessing.get_context("spawn").
"""

from collections.abc import Iterator
from typing import Any, Literal, TypeAlias

import numpy
import numpy.typing

__version__: str

Color: TypeAlias = str | tuple[int, int, int] | tuple[int, int, int, int]
"""A colour: one of the six names "red", "green", "blue", "white", "black", "transparent" (any letter case; no other names), "#rrggbb", "#rrggbbaa" (the "#" optional), (r, g, b) or (r, g, b, a) with ints 0-255."""

TrackKind: TypeAlias = Literal["video", "audio", "text", "sticker", "effect", "filter", "adjustment"]
"""Kinds of track (any letter case): video and audio hold media, text holds Text, sticker holds Solid and shapes; effect, filter and adjustment hold only what project files bring. Audio tracks are not drawn."""

Aspect: TypeAlias = Literal["auto", "16:9", "9:16", "1:1", "4:5", "21:9"]
"""Canvas aspects; "auto" takes the size of the largest video clip placed on a track that is not an audio track (stills and sound do not count), its sides rounded down to even, 1920 x 1080 when there is none."""

Easing: TypeAlias = Literal["linear", "ease_in", "ease_out", "ease_in_out"] | tuple[float, float, float, float]
"""An easing word (any letter case) or cubic Bezier control points (x1, y1, x2, y2), x in 0..1."""

TextCase: TypeAlias = Literal["normal", "upper", "lower", "title"]
AlignH: TypeAlias = Literal["left", "center", "right"]
AlignV: TypeAlias = Literal["top", "middle", "bottom"]

EffectId: TypeAlias = Literal["gaussian_blur", "vignette", "sharpen", "pixelate", "glitch",
                              "chromatic_aberration", "grain", "glow", "zoom_blur", "mirror"]
"""Effects of the catalogue: kept and saved, but they change no picture."""

TransitionId: TypeAlias = Literal["crossfade", "dip_to_black", "dip_to_white", "wipe_left", "wipe_right",
                                  "wipe_up", "wipe_down", "slide"]
"""Transitions of the catalogue: kept and saved, but the cut stays a hard cut."""

AnimatableProperty: TypeAlias = Literal["position", "anchor", "anchor_point", "scale", "rotation", "opacity",
                                        "volume", "width", "height", "corner_radius", "inner_ratio", "fill",
                                        "color", "stroke_color", "stroke_width"]
"""Clip properties that Clip.animate keyframes; the shape ones apply to shape clips only."""

Keyframes: TypeAlias = list[tuple[float, Any] | tuple[float, Any, Easing]]
"""Keyframes as (seconds from the clip's start, value) or (seconds, value, easing)."""

Content: TypeAlias = "MediaSlice | Media | Text | Solid | Rect | Ellipse | Polygon | Star | Line | Arrow | Heart"
"""What a track can place: a slice of imported media, text, a solid colour or a shape."""


class PelorinError(Exception):
    """Base of the module's own errors."""


class OverlapError(PelorinError):
    """A clip would overlap another clip of its track."""


class TrackKindError(PelorinError):
    """The content or edit does not suit the kind of track."""


class MediaError(PelorinError):
    """A media file cannot be opened or a source range lies outside it."""


class RenderError(PelorinError):
    """Rendering, exporting or loading a font failed."""


def effects() -> list[dict[str, Any]]:
    """The effect catalogue: dicts of "id", "label" and "params" (each "name", "label", "default", "min", "max")."""


def transitions() -> list[dict[str, str]]:
    """The transition catalogue: dicts of "id" and "label"."""


class Project:
    """A project: tracks of clips on a timeline, a media pool, a canvas and a background."""

    def __init__(self, name: str, fps: int = 30, canvas: Aspect = "auto", background: Color | None = None) -> None:
        """A new empty project at fps frames per second; the background is black unless given."""

    @staticmethod
    def load(path: str) -> Project:
        """A new project read from a JSON project file; the media files are not opened until a frame needs them, so a moved or deleted one loads without complaint and fails the first frame or export that needs it with a RenderError that may not name it: check each Media.path of Project.media before rendering."""

    def save(self, path: str) -> None:
        """Writes the project as a JSON project file."""

    def import_media(self, path: str) -> Media:
        """Adds a video, audio or still image (PNG, JPEG) file to the media pool (once per file)."""

    def remove_media(self, media: Media) -> None:
        """Removes a media file from the pool."""

    @property
    def media(self) -> list[Media]:
        """The media pool."""

    def add_track(self, kind: TrackKind, name: str = "", index: int | None = None) -> Track:
        """A new track for one kind of content; later tracks draw on top of earlier ones, audio tracks are not drawn."""

    @property
    def tracks(self) -> list[Track]:
        """The tracks in drawing order, bottom first."""

    def track(self, name: str) -> Track:
        """The one track of that name."""

    @property
    def canvas(self) -> Aspect:
        """The canvas aspect, which sets the output size."""

    @canvas.setter
    def canvas(self, aspect: Aspect) -> None: ...

    @property
    def background(self) -> tuple[int, int, int]:
        """The opaque (r, g, b) colour the canvas is cleared to; setting takes any colour form."""

    @background.setter
    def background(self, value: Color) -> None: ...

    def load_font(self, path: str) -> None:
        """Adds a font file whose family names Text(font=...) can then use; raises RenderError if the file cannot be read, adds nothing if it holds no usable font or its bytes were loaded before; a family that no font has draws in the default font, without an error."""

    def get_frame(self, t: float) -> numpy.typing.NDArray[numpy.uint8]:
        """The picture at t seconds as an opaque RGBA array of shape (height, width, 4): the frame nearest t (t rounded to a whole frame), so at 30 fps a clip ending at 3.0 s is already gone at 2.99."""

    def export(self, path: str) -> int:
        """Writes the timeline as an H.264 video (AAC sound when any clip is audible); returns the frame count."""

    @property
    def duration(self) -> float:
        """Seconds up to the end of the last clip."""

    @property
    def size(self) -> tuple[int, int]:
        """The output (width, height) in pixels."""

    @property
    def fps(self) -> float:
        """Frames per second."""


class Media:
    """A file of the project's media pool; place it, or a slice of it, with Track.add."""

    def __getitem__(self, key: slice, /) -> MediaSlice:
        """media[start:end]: the slice between two source times in seconds (negative counts from the end), each on the nearest of the media's own frames."""

    def subclip(self, start: float, end: float | None = None) -> MediaSlice:
        """The slice from start to end seconds of the source (negative counts from the end)."""

    @property
    def path(self) -> str:
        """The file's path: the absolute path, links resolved, that import_media made of its argument; in a loaded project, the path the project file gives (a relative one counts from the current folder)."""

    @property
    def kind(self) -> Literal["video", "audio", "image"]:
        """What the file holds."""

    @property
    def duration(self) -> float:
        """Length in seconds."""

    @property
    def size(self) -> tuple[int, int]:
        """Picture (width, height) in pixels as shown: the stored width scaled by the shape of non-square pixels (wider or narrower), then the sides swapped for a quarter turn; (0, 0) for sound only."""

    @property
    def fps(self) -> float:
        """Frames per second of the picture."""

    @property
    def has_audio(self) -> bool:
        """Whether the file has sound."""


class MediaSlice:
    """A window of source seconds in a Media, to be placed with Track.add or Track.append."""


class Track:
    """A lane of clips that do not overlap."""

    def __iter__(self, /) -> Iterator[Clip]:
        """The clips in time order."""

    def __len__(self, /) -> int:
        """The number of clips."""

    def add(self, content: Content, start: float, duration: float | None = None) -> Clip:
        """Places content at start seconds for duration seconds (media: its whole slice by default, 5 s for a still image; text, solids and shapes need one)."""

    def append(self, content: Content, duration: float | None = None) -> Clip:
        """Places content at the track's end, for duration seconds as in add."""

    def clip_at(self, t: float) -> Clip | None:
        """The clip that covers t seconds."""

    def remove(self) -> None:
        """Removes the track and its clips."""

    @property
    def clips(self) -> list[Clip]:
        """The clips in time order."""

    @property
    def end(self) -> float:
        """Seconds up to the end of the last clip."""

    @property
    def name(self) -> str:
        """The track's name."""

    @name.setter
    def name(self, value: str) -> None: ...

    @property
    def kind(self) -> TrackKind:
        """The track's kind word."""

    @property
    def enabled(self) -> bool:
        """Whether the track is drawn (its sound plays either way)."""

    @enabled.setter
    def enabled(self, value: bool) -> None: ...

    @property
    def muted(self) -> bool:
        """Whether the track's sound is left out of exports."""

    @muted.setter
    def muted(self, value: bool) -> None: ...

    @property
    def locked(self) -> bool:
        """A flag kept for the editor; edits do not consult it."""

    @locked.setter
    def locked(self, value: bool) -> None: ...


class Clip:
    """Content placed on a track, with its transform, sound and effects."""

    def delete(self) -> None:
        """Removes the clip, leaving a gap."""

    def split(self, at: float) -> Clip:
        """Cuts the clip at `at` seconds of the timeline and returns the right-hand part; the left part loses its fade-out. The right-hand part keeps the crop, flips and effects, and for media the speed, volume and fade-out; it has no fade-in and the default transform (none of the transform's keyframes: a zoom jumps back to scale 1 unless the part is animated from the left part's transform_at(its duration)); its volume, shape and effect keyframes are copies at the same times from its own start, not shifted."""

    def trim(self, start: float | None = None, end: float | None = None) -> None:
        """Moves the clip's start and/or end to these timeline seconds; keyframes keep their times from the clip's start, so a new start moves the animation against the picture."""

    def move(self, start: float, track: Track | None = None) -> None:
        """Moves the clip to start seconds, on another track if given."""

    def ripple_delete(self) -> None:
        """Removes the clip and pulls the later clips of its track left to close the gap."""

    def set_speed(self, factor: float, reverse: bool = False) -> None:
        """Plays the media factor times as fast (the clip's length changes, its keyframes' times do not), backwards if reverse."""

    def crop(self, x: float = 0.0, y: float = 0.0, w: float = 1.0, h: float = 1.0,
             flip_h: bool = False, flip_v: bool = False) -> None:
        """Shows only the part (x, y, w, h) of the picture, as fractions of it, optionally mirrored; drawn on media and text, not on solids and shapes. The part stays where it lies in the uncropped picture, at its size: to fill the frame with it, scale and move the clip (the top-left quarter of a picture filling the canvas: scale 2, position (0.5, 0.5))."""

    def transform_at(self, t: float) -> tuple[tuple[float, float], float, float, float]:
        """((x, y), scale, rotation, opacity) at t seconds from the clip's start."""

    def add_effect(self, effect_id: EffectId, **params: float) -> Effect:
        """Appends an effect of the catalogue; kept and saved but not drawn."""

    def remove_effect(self, effect: Effect) -> None:
        """Removes one of the clip's effects."""

    def transition(self, transition_id: TransitionId, duration: float | None = None) -> None:
        """Joins the clip to the clip that starts where it ends; kept and saved but not drawn."""

    def remove_transition(self) -> None:
        """Removes the transition at the clip's end."""

    def animate(self, **kwargs: Keyframes | float | tuple[float, float] | Color | Easing | None) -> None:
        """Keyframes properties (AnimatableProperty=list of (seconds from the clip's start, value[, easing]), or one value with at=seconds); easing= sets the default. Times are rounded to the nearest frame, one at the clip's duration goes to its last frame and a later one is refused; keyframes keep these times through trim, set_speed and split. Setting position, anchor, scale, rotation or opacity afterwards drops the transform's keyframes, and setting volume drops the volume's: set values first."""

    def remove_keyframe(self, name: AnimatableProperty, *, at: float) -> None:
        """Removes the property's keyframe at `at` seconds from the clip's start."""

    def clear_animation(self, *names: AnimatableProperty) -> None:
        """Makes each named property constant at its value on the clip's first frame."""

    def set_style(self, **kwargs: Any) -> None:
        """Restyles a text clip (the Text keywords) or a shape clip (fill/color, width, height, corner_radius, inner_ratio, stroke_color, stroke_width)."""

    @property
    def start(self) -> float:
        """Timeline seconds where the clip starts."""

    @property
    def end(self) -> float:
        """Timeline seconds where the clip ends."""

    @property
    def duration(self) -> float:
        """Length in seconds."""

    @property
    def track(self) -> Track:
        """The track that holds the clip."""

    @property
    def media(self) -> Media | None:
        """The media shown, or None for text, solids and shapes."""

    @property
    def source_start(self) -> float | None:
        """Source seconds where the used part of the media starts; None for generated content."""

    @property
    def source_duration(self) -> float | None:
        """Source seconds of media used; None for generated content."""

    @property
    def speed(self) -> float:
        """Playback speed factor."""

    @property
    def reversed(self) -> bool:
        """Whether the media plays backwards."""

    @property
    def position(self) -> tuple[float, float]:
        """Where the anchor lies, as fractions of the canvas from its centre ((0, 0) middle, +-0.5 edges, y down). Setting it drops the keyframes of all five transform properties (position, anchor, scale, rotation, opacity), each kept at its value on the clip's first frame: set it before animate."""

    @position.setter
    def position(self, value: tuple[float, float]) -> None: ...

    @property
    def anchor(self) -> tuple[float, float]:
        """The point of the clip placed at its position, as fractions of its own size ((0.5, 0.5) its middle); a shape's size is its width and height (a line's length and thickness), its outline's outer half reaching past it; a text's size is its layout box (its lines' advances across, one line spacing times the size per line down), so its baseline stays put whatever its letters, and ink reaching past the box is drawn. Setting it drops the keyframes of all five transform properties (position, anchor, scale, rotation, opacity), each kept at its value on the clip's first frame: set it before animate."""

    @anchor.setter
    def anchor(self, value: tuple[float, float]) -> None: ...

    @property
    def scale(self) -> float:
        """Size factor: 1 fits media inside the canvas (to fill a 9:16 canvas with 16:9 media, scale by (16/9)/(9/16), about 3.16); a solid at 1 covers it. Setting it drops the keyframes of all five transform properties (position, anchor, scale, rotation, opacity), each kept at its value on the clip's first frame: set it before animate."""

    @scale.setter
    def scale(self, value: float) -> None: ...

    @property
    def rotation(self) -> float:
        """Clockwise rotation in degrees. Setting it drops the keyframes of all five transform properties (position, anchor, scale, rotation, opacity), each kept at its value on the clip's first frame: set it before animate."""

    @rotation.setter
    def rotation(self, value: float) -> None: ...

    @property
    def opacity(self) -> float:
        """Opacity from 0 (invisible) to 1. Setting it drops the keyframes of all five transform properties (position, anchor, scale, rotation, opacity), each kept at its value on the clip's first frame: set it before animate."""

    @opacity.setter
    def opacity(self, value: float) -> None: ...

    @property
    def volume(self) -> float:
        """Linear sound gain of a media clip (1 as recorded, up to 10). Setting it drops its keyframes and sets fade_in and fade_out to 0: set it before the fades."""

    @volume.setter
    def volume(self, value: float) -> None: ...

    @property
    def fade_in(self) -> float:
        """Seconds over which the sound rises from silence; the picture does not fade. Setting volume afterwards resets it to 0."""

    @fade_in.setter
    def fade_in(self, value: float) -> None: ...

    @property
    def fade_out(self) -> float:
        """Seconds over which the sound falls to silence; the picture does not fade. Setting volume afterwards resets it to 0."""

    @fade_out.setter
    def fade_out(self, value: float) -> None: ...

    @property
    def effects(self) -> list[Effect]:
        """The clip's effect chain (kept and saved, not drawn)."""

    @property
    def text(self) -> str:
        """The words of a text clip."""

    @text.setter
    def text(self, content: str) -> None: ...


class Effect:
    """One effect of a clip's chain; its parameters are read and set as effect["name"]."""

    def __getitem__(self, key: str, /) -> float:
        """The parameter's value on the clip's first frame."""

    def __setitem__(self, key: str, value: float, /) -> None:
        """Sets the parameter to a constant within its catalogue range."""

    def animate(self, **kwargs: list[tuple[float, float] | tuple[float, float, Easing]] | float | Easing | None) -> None:
        """Keyframes parameters (name=list of (seconds from the clip's start, value[, easing]), or one value with at=seconds); easing= sets the default."""


class Text:
    """A text block; drawn: font family, size, colour, line spacing, horizontal alignment and case."""

    def __init__(self, content: str, font: str = "", size: float = 90.0, color: Color | None = None,
                 bold: bool = False, italic: bool = False, underline: bool = False, case: TextCase = "normal",
                 letter_spacing: float = 0.0, line_spacing: float = 1.2,
                 align: tuple[AlignH, AlignV] = ..., wrap: bool = True, stroke: TextStroke | None = None,
                 background: TextBackground | None = None, shadow: TextShadow | None = None) -> None:
        """Text of size pixels on a 1080-high canvas, white unless colored; a font family that no font has draws in the default font, without an error; bold, italic, underline, letter spacing, wrap, stroke, background and shadow are kept but not drawn; align defaults to ("center", "middle")."""


class TextStroke:
    """An outline around text: kept and saved, not drawn."""

    def __init__(self, color: Color, width: float = 6.0) -> None:
        """An outline of width pixels."""


class TextBackground:
    """A card behind text: kept and saved, not drawn."""

    def __init__(self, color: Color, radius: float = 0.0) -> None:
        """A card with corners of radius pixels."""


class TextShadow:
    """A drop shadow behind text: kept and saved, not drawn."""

    def __init__(self, color: Color, blur: float = 0.15, distance: float = 5.0) -> None:
        """A shadow blur wide and distance pixels away."""


class Solid:
    """A solid colour that covers the canvas at scale 1."""

    def __init__(self, color: Color) -> None:
        """A card of one colour."""


class ShapeStroke:
    """An outline around a shape, drawn."""

    def __init__(self, color: Color, width: float = 8.0) -> None:
        """An outline width pixels wide (on a 1080-high canvas)."""


class Rect:
    """A rectangle, drawn."""

    def __init__(self, width: float = 200.0, height: float = 200.0, color: Color | None = None,
                 corner_radius: float = 0.0, stroke: ShapeStroke | None = None) -> None:
        """width x height pixels on a 1080-high canvas, corners rounded by corner_radius pixels; white unless colored; Track.add refuses a width or height not above 0 or above 8192: to grow a shape from nothing, animate its width or scale from a small value."""


class Ellipse:
    """An ellipse, drawn."""

    def __init__(self, width: float = 200.0, height: float = 200.0, color: Color | None = None,
                 corner_radius: float = 0.0, stroke: ShapeStroke | None = None) -> None:
        """An ellipse filling width x height pixels on a 1080-high canvas; white unless colored; Track.add refuses a width or height not above 0 or above 8192: to grow a shape from nothing, animate its width or scale from a small value."""


class Polygon:
    """A regular polygon, drawn."""

    def __init__(self, sides: int, width: float = 200.0, height: float = 200.0, color: Color | None = None,
                 corner_radius: float = 0.0, stroke: ShapeStroke | None = None) -> None:
        """A polygon of `sides` sides in width x height pixels on a 1080-high canvas; white unless colored; Track.add refuses a width or height not above 0 or above 8192: to grow a shape from nothing, animate its width or scale from a small value."""


class Star:
    """A star, drawn."""

    def __init__(self, points: int, inner_ratio: float = 0.5, width: float = 200.0, height: float = 200.0,
                 color: Color | None = None, stroke: ShapeStroke | None = None) -> None:
        """A star of `points` points, inner radius inner_ratio of the outer, in width x height pixels; white unless colored; Track.add refuses a width or height not above 0 or above 8192: to grow a shape from nothing, animate its width or scale from a small value."""


class Line:
    """A straight line, drawn."""

    def __init__(self, length: float = 200.0, thickness: float = 8.0, color: Color | None = None,
                 stroke: ShapeStroke | None = None) -> None:
        """A horizontal bar length x thickness pixels on a 1080-high canvas (animated as width and height); white unless colored; Track.add refuses a length or thickness not above 0 or above 8192: to grow a bar from nothing, animate its width from a small value with its anchor at (0, 0.5)."""


class Arrow:
    """An arrow pointing right, drawn."""

    def __init__(self, width: float = 200.0, height: float = 200.0, color: Color | None = None,
                 corner_radius: float = 0.0, stroke: ShapeStroke | None = None) -> None:
        """An arrow in width x height pixels on a 1080-high canvas; white unless colored; Track.add refuses a width or height not above 0 or above 8192: to grow a shape from nothing, animate its width or scale from a small value."""


class Heart:
    """A heart, drawn."""

    def __init__(self, width: float = 200.0, height: float = 200.0, color: Color | None = None,
                 corner_radius: float = 0.0, stroke: ShapeStroke | None = None) -> None:
        """A heart in width x height pixels on a 1080-high canvas; white unless colored; Track.add refuses a width or height not above 0 or above 8192: to grow a shape from nothing, animate its width or scale from a small value."""
