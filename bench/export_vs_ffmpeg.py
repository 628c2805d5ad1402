"""The export of an ordinary edit against one ffmpeg command doing the same work, a plain
transcode against the floor of any tool doing it, and warm sequential get_frame against a
single-threaded ffmpeg decoding the source to raw RGBA.

The workload: a 1080p30 timeline holding a 1080p H.264 + AAC clip (ffmpeg's testsrc2), a
title, a rounded Rect and a Star whose position and opacity are keyframed, exported to MP4.
The ffmpeg command decodes the same file, draws the title, lays two animated overlays of the
same sizes on it and encodes with libx264 veryfast without its macroblock tree (as the export
does) at the export's bit rate and AAC 128k.
The plain transcode: the same clip alone filling a 16:9 canvas, exported by a new project each
run (so its start-up counts, as a process's does), against ffmpeg transcoding it with the same
encoder settings. The portrait transcode: the same pictures tagged to be shown turned 90 degrees,
as a phone records upright video, alone on the canvas of their shown size, against the same
ffmpeg command (which turns them too). Runs alternate between the two, so that a busy machine slows both alike;
medians of wall and CPU time (user + system, every thread) are shown with the load average. The
edit's export is also set against the transcode floor: what its title and shapes cost above the
work on its video. It reports and asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/export_vs_ffmpeg.py [--runs N] [--seconds S]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import pelorin

WIDTH, HEIGHT, FPS = 1920, 1080, 30
# The export's H.264 bit rate: width x height x fps x 0.1 bits a second.
VIDEO_BIT_RATE = WIDTH * HEIGHT * FPS // 10
RECT = (320, 96)
STAR = (160, 160)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def make_media(folder, seconds):
    src = os.path.join(folder, "src.mp4")
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={WIDTH}x{HEIGHT}:rate={FPS}:duration={seconds}",
           "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={seconds}",
           "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
           "-shortest", src)
    # The overlays as bitmaps of the shapes' sizes: a rounded card and a diamond-like star.
    rect = os.path.join(folder, "rect.png")
    ffmpeg("-f", "lavfi", "-i", f"color=c=white:s={RECT[0]}x{RECT[1]},format=rgba",
           "-vf", "geq=r=255:g=255:b=255:a='if(gt(hypot(max(24-X,max(X-(W-25),0)),max(24-Y,max(Y-(H-25),0))),24),0,200)'",
           "-frames:v", "1", rect)
    star = os.path.join(folder, "star.png")
    ffmpeg("-f", "lavfi", "-i", f"color=c=yellow:s={STAR[0]}x{STAR[1]},format=rgba",
           "-vf", "geq=r=255:g=208:b=64:a='if(lt(abs(X-W/2)+abs(Y-H/2),W/2),255,0)'",
           "-frames:v", "1", star)
    return src, rect, star


def make_portrait(folder, src):
    """The clip's pictures and sound as they are, tagged to be shown turned a quarter clockwise
    as a phone tags them (ffmpeg 5.1 writes its rotate tag counter-clockwise)."""
    portrait = os.path.join(folder, "portrait.mp4")
    ffmpeg("-i", src, "-c", "copy", "-metadata:s:v", "rotate=270", portrait)
    return portrait


def build_project(src, seconds):
    project = pelorin.Project("bench", fps=FPS, canvas="16:9", background="black")
    media = project.import_media(src)
    project.add_track("video", "video").add(media, 0.0)
    title = project.add_track("text", "titles").add(pelorin.Text("pelorin export", size=96, bold=True), 0.0, seconds)
    title.animate(opacity=[(0.0, 0.0), (1.0, 1.0)])
    shapes = project.add_track("sticker", "shapes")
    rect = shapes.add(pelorin.Rect(*RECT, color=(255, 255, 255, 200), corner_radius=24), 0.0, seconds)
    rect.animate(position=[(0.0, (-0.4, 0.3)), (seconds, (0.4, 0.3))], opacity=[(0.0, 0.0), (2.0, 1.0)])
    stars = project.add_track("sticker", "stars")
    star = stars.add(pelorin.Star(5, inner_ratio=0.45, width=STAR[0], height=STAR[1], color="#ffd040"), 0.0, seconds)
    star.animate(position=[(0.0, (0.4, -0.3)), (seconds, (-0.4, -0.3))], opacity=[(0.0, 1.0), (seconds, 0.2)])
    return project


def ffmpeg_command(src, rect, star, out, seconds):
    graph = (
        "[0:v]drawtext=font=Sans:text='pelorin export':fontsize=96:fontcolor=white"
        ":x=(w-tw)/2:y=(h-th)/2:alpha='min(t,1)'[t];"
        "[1:v]format=rgba,fade=t=in:st=0:d=2:alpha=1[r];"
        "[2:v]format=rgba,fade=t=out:st=0:d={s}:alpha=1[s];"
        "[t][r]overlay=x='W*(0.1+0.8*t/{s})-w/2':y='H*0.8-h/2'[tr];"
        "[tr][s]overlay=x='W*(0.9-0.8*t/{s})-w/2':y='H*0.2-h/2':shortest=1,format=yuv420p[v]"
    ).format(s=seconds)
    return ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src,
            "-loop", "1", "-framerate", str(FPS), "-i", rect, "-loop", "1", "-framerate", str(FPS), "-i", star,
            "-filter_complex", graph, "-map", "[v]", "-map", "0:a",
            "-c:v", "libx264", "-preset", "veryfast", "-mbtree", "0", "-b:v", str(VIDEO_BIT_RATE),
            "-c:a", "aac", "-b:a", "128k", "-t", str(seconds), out]


def transcode_floor(src, out):
    return ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src,
            "-c:v", "libx264", "-preset", "veryfast", "-mbtree", "0", "-b:v", str(VIDEO_BIT_RATE),
            "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-b:a", "128k", out]


def plain_export(src, out, canvas="16:9"):
    project = pelorin.Project("plain", fps=FPS, canvas=canvas, background="black")
    project.add_track("video", "video").add(project.import_media(src), 0.0)
    project.export(out)


def cpu_seconds(who):
    r = resource.getrusage(who)
    return r.ru_utime + r.ru_stime


def timed(run, who):
    cpu, wall = cpu_seconds(who), time.perf_counter()
    run()
    return time.perf_counter() - wall, cpu_seconds(who) - cpu


def median_line(name, walls, cpus):
    return f"{name:<34} wall {statistics.median(walls):7.3f} s   cpu {statistics.median(cpus):7.3f} s"


def compare(name_ours, run_ours, name_theirs, command, runs):
    ours, theirs = ([], []), ([], [])
    for _ in range(runs):
        w, c = timed(run_ours, resource.RUSAGE_SELF)
        ours[0].append(w), ours[1].append(c)
        w, c = timed(lambda: subprocess.run(command, check=True), resource.RUSAGE_CHILDREN)
        theirs[0].append(w), theirs[1].append(c)
    print(median_line(name_ours, *ours))
    print(median_line(name_theirs, *theirs))
    return [statistics.median(side) for side in (*ours, *theirs)]


def ratio_text(ours_wall, ours_cpu, theirs_wall, theirs_cpu):
    return f"wall {ours_wall / theirs_wall:.2f}x   cpu {ours_cpu / theirs_cpu:.2f}x"


def load_line():
    return "load average: " + " ".join(f"{x:.2f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="interleaved runs of each side")
    parser.add_argument("--seconds", type=int, default=10, help="timeline length")
    parser.add_argument("--skip-export", action="store_true", help="no edit export")
    parser.add_argument("--skip-transcode", action="store_true", help="no plain transcode")
    parser.add_argument("--skip-portrait", action="store_true", help="no portrait transcode")
    parser.add_argument("--skip-frames", action="store_true", help="no get_frame comparison")
    args = parser.parse_args()
    if shutil.which("ffmpeg") is None:
        print("ffmpeg not found: nothing measured")
        return 0
    folder = tempfile.mkdtemp(prefix="pelorin-bench-")
    try:
        src, rect, star = make_media(folder, args.seconds)
        project = build_project(src, args.seconds)
        frames = args.seconds * FPS
        ours_out = os.path.join(folder, "ours.mp4")
        theirs_out = os.path.join(folder, "theirs.mp4")
        command = ffmpeg_command(src, rect, star, theirs_out, args.seconds)

        print(f"workload: {args.seconds} s of {WIDTH}x{HEIGHT}@{FPS}, video + title + Rect + Star, "
              f"{args.runs} interleaved runs, medians; {load_line()}")
        edit = None
        if not args.skip_export:
            project.export(ours_out)  # warm: GPU context, pipelines, fonts
            edit = compare("export (pelorin)", lambda: project.export(ours_out), "same work (ffmpeg)", command,
                           args.runs)
            print(f"export ratio: {ratio_text(*edit)}")
        if not args.skip_transcode:
            plain_export(src, ours_out)  # warm: the page cache, the module's first use
            plain = compare("plain transcode (pelorin)", lambda: plain_export(src, ours_out),
                            "transcode floor (ffmpeg)", transcode_floor(src, theirs_out), args.runs)
            print(f"transcode ratio: {ratio_text(*plain)}")
            if edit:
                # What the edit's title and shapes cost above a transcode of its video.
                print(f"export against the transcode floor: {ratio_text(*edit[:2], *plain[2:])}")
        if not args.skip_portrait:
            portrait = make_portrait(folder, src)
            plain_export(portrait, ours_out, "auto")  # warm
            portrait_times = compare("portrait transcode (pelorin)", lambda: plain_export(portrait, ours_out, "auto"),
                                     "portrait floor (ffmpeg)", transcode_floor(portrait, theirs_out), args.runs)
            print(f"portrait ratio: {ratio_text(*portrait_times)}")
        if args.skip_frames:
            print(load_line())
            return 0

        decode = ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", src,
                  "-f", "rawvideo", "-pix_fmt", "rgba", "-"]
        step = 1.0 / FPS
        for i in range(frames):  # warm: decoders, caches
            project.get_frame(i * step)
        ours, theirs = [], []
        for _ in range(args.runs):
            start = time.perf_counter()
            for i in range(frames):
                project.get_frame(i * step)
            ours.append((time.perf_counter() - start) * 1000.0 / frames)
            start = time.perf_counter()
            subprocess.run(decode, check=True, stdout=subprocess.DEVNULL)
            theirs.append((time.perf_counter() - start) * 1000.0 / frames)
        print(f"{'get_frame, warm, sequential':<34} {statistics.median(ours):7.2f} ms a frame")
        print(f"{'ffmpeg -threads 1 decode to RGBA':<34} {statistics.median(theirs):7.2f} ms a frame")
        print(f"get_frame ratio: {statistics.median(ours) / statistics.median(theirs):.2f}x")
        print(load_line())
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
