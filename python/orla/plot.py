"""Draws what a rendering does: python3 -m orla.plot [options] FILE.png|svg

For stereo output (headphones or speakers): the magnitude from each input channel to the left and right
outputs, and the interaural level difference of the surround channels. For six-channel output: the
magnitude from each input channel to each of the six outputs, and the crossover sum (all six outputs of an
input channel added, as they meet at the listener). --compare overlays a second setting, dashed.

    python3 -m orla.plot headphones.png
    python3 -m orla.plot --output speakers --surround-level 80 speakers.svg
    python3 -m orla.plot --output 6ch --crossover 120 --compare crossover=200 bass-management.png
"""

import argparse
import contextlib
import math
import os
import sys

import numpy as np

import orla

_EAR_COLORS = {"L": "#1f5fbf", "R": "#c23b22"}
_SIX_COLORS = {"L": "#1f5fbf", "R": "#c23b22", "C": "#2e8b57", "LFE": "#7b3fa0", "Ls": "#d2691e", "Rs": "#4a9bd1"}


def _settings_parser():
    """The setting options: every parameter but the layout and the output, by its option name."""
    parser = argparse.ArgumentParser(add_help=False)
    for p in orla.PARAMETERS:
        if p.name in ("input", "output"):
            continue
        # argparse formats help texts with %: a range's "%" would end the program with a ValueError.
        text = f"{p.description} [{p.accepted}]".replace("%", "%%")
        parser.add_argument("--" + p.option, dest=p.name, metavar="VALUE", help=text)
    return parser


def _parse_compare(text):
    settings = {}
    for item in filter(None, (part.strip() for part in text.split(","))):
        name, sep, value = item.partition("=")
        if not sep:
            raise ValueError(f"--compare: {item!r} is not NAME=VALUE")
        settings[name.strip().lstrip("-").replace("-", "_")] = value.strip()
    return settings


def _describe(settings):
    return ", ".join(f"{k.replace('_', '-')} {v}" for k, v in settings.items())


def _db(h):
    with np.errstate(divide="ignore"):
        return 20.0 * np.log10(np.maximum(np.abs(h), 1e-12))


def _panel_axes(ax, rate, title):
    ax.set_xscale("log")
    ax.set_xlim(10.0, min(20000.0, rate / 2.0))
    ax.set_title(title, fontsize=10)
    ax.grid(True, which="both", alpha=0.25)
    ax.set_ylabel("dB", fontsize=8)
    ax.tick_params(labelsize=8)


def draw(base, compare=None, base_label="", compare_label="", title=None):
    """A matplotlib figure of one Response, with a second one overlaid dashed."""
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib import pyplot as plt
    from matplotlib.lines import Line2D

    six = base.output == "6ch"
    colors = _SIX_COLORS if six else _EAR_COLORS
    responses = [(base, "-")] + ([(compare, "--")] if compare is not None else [])
    surrounds = [c for c in base.inputs if c in ("Ls", "Rs")] or list(base.inputs)
    panels = len(base.inputs) + 1
    rows = math.ceil(panels / 2)
    fig, axes = plt.subplots(rows, 2, figsize=(11, 2.6 * rows + 1.2), squeeze=False)
    f = base.frequencies
    top = max(float(np.max(_db(r.values))) for r, _ in responses)
    if six:  # the sums may rise above any single output
        top = max(top, max(float(np.max(_db(r.values.sum(axis=1)))) for r, _ in responses))
    limits = (top - 60.0, top + 6.0)

    for k, channel in enumerate(base.inputs):
        ax = axes[k // 2][k % 2]
        for r, style in responses:
            for out in r.outputs:
                ax.semilogx(f, _db(r.value(channel, out)), style, color=colors.get(out, "gray"), linewidth=1.2)
        _panel_axes(ax, base.rate, f"from the {channel} input")
        ax.set_ylim(*limits)

    ax = axes[(panels - 1) // 2][(panels - 1) % 2]
    if six:
        for r, style in responses:
            for channel in r.inputs:
                total = sum(r.value(channel, out) for out in r.outputs)
                ax.semilogx(f, _db(total), style, color=_SIX_COLORS.get(channel, "gray"), linewidth=1.2,
                            label=channel if style == "-" else None)
        _panel_axes(ax, base.rate, "crossover sum: the six outputs of each input added")
        ax.set_ylim(*limits)
    else:
        for r, style in responses:
            for channel in surrounds:
                ild = _db(r.value(channel, "L")) - _db(r.value(channel, "R"))
                ax.semilogx(f, ild, style, color=_SIX_COLORS.get(channel, "gray"), linewidth=1.2,
                            label=channel if style == "-" else None)
        _panel_axes(ax, base.rate, "interaural level difference (left minus right)")
        ax.axhline(0.0, color="black", linewidth=0.6)
    ax.legend(fontsize=8, ncol=3, loc="best", title="input", title_fontsize=8)
    for k in range(panels):
        axes[k // 2][k % 2].set_xlabel("Hz", fontsize=8)
    if panels % 2:
        axes[rows - 1][1].set_visible(False)

    handles = [Line2D([], [], color=colors.get(out, "gray"), linewidth=2, label=f"to {out}") for out in base.outputs]
    if compare is not None:
        handles += [Line2D([], [], color="black", linestyle="-", label=base_label or "as set"),
                    Line2D([], [], color="black", linestyle="--", label=compare_label or "compared")]
    heading = title or f"ORLA: {base.layout} to {base.output}, {base.rate} Hz"
    if base_label and compare is None:
        heading += f", {base_label}"
    fig.suptitle(heading, fontsize=12)
    fig.legend(handles=handles, loc="upper center", ncol=len(handles), fontsize=9, frameon=False,
               bbox_to_anchor=(0.5, 0.965))
    fig.tight_layout(rect=(0, 0, 1, 0.93))
    return fig


def main(argv=None):
    settings_parser = _settings_parser()
    parser = argparse.ArgumentParser(
        prog="python3 -m orla.plot", parents=[settings_parser],
        description="Draws the responses of an ORLA rendering into a PNG or SVG file.",
        epilog="Settings take the values of the orla command's options (see orla.PARAMETERS).")
    parser.add_argument("file", metavar="FILE.png|svg", help="where to draw; the extension names the format")
    parser.add_argument("--output", default="headphones", choices=["headphones", "speakers", "6ch"],
                        help="rendering (default: headphones)")
    parser.add_argument("--layout", default="5.1", choices=["stereo", "stereo-network", "quad", "5.1"],
                        help="input layout (default: 5.1)")
    parser.add_argument("--rate", type=int, default=48000, help="sample rate in Hz (default: 48000)")
    parser.add_argument("--compare", metavar="NAME=VALUE,...",
                        help="overlay the same rendering with these settings changed, dashed")
    parser.add_argument("--eq", metavar="FILE",
                        help="a headphone correction file (as orla render --eq takes): draws the rendering followed "
                             "by it, and without it dashed unless --compare is given")
    parser.add_argument("--title", help="heading of the picture")
    args = parser.parse_args(argv)

    fmt = args.file.rsplit(".", 1)[-1].lower() if "." in args.file else ""
    if fmt not in ("png", "svg"):
        parser.error(f"{args.file}: the name must end in .png or .svg")
    settings = {p.name: getattr(args, p.name) for p in orla.PARAMETERS
                if p.name not in ("input", "output") and getattr(args, p.name) is not None}
    base_label, compare_label = _describe(settings), ""
    try:
        eq = orla.Correction(args.eq) if args.eq is not None else None
        base = orla.response(args.rate, args.layout, args.output, eq=eq, **settings)
        compare = None
        if args.compare is not None:
            changed = _parse_compare(args.compare)
            compare = orla.response(args.rate, args.layout, args.output, eq=eq, **{**settings, **changed})
            compare_label = _describe(changed)
        elif eq is not None:
            compare = orla.response(args.rate, args.layout, args.output, **settings)
            compare_label = "without the correction"
        if eq is not None:
            base_label = ", ".join(filter(None, [base_label, f"corrected by {os.path.basename(args.eq)}"]))
    except ValueError as e:
        print(f"orla.plot: error: {e}", file=sys.stderr)
        return 2

    try:
        import matplotlib
    except ImportError:
        print("orla.plot: error: drawing needs matplotlib (Debian: python3-matplotlib)", file=sys.stderr)
        return 1
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "orla"  # the same settings draw the same file
    fig = draw(base, compare, base_label, compare_label, args.title)
    metadata = {"Software": None} if fmt == "png" else {"Date": None}
    # Drawn beside the destination and renamed into place only when complete.
    partial = f"{args.file}.orla-partial-{os.getpid()}"
    try:
        fig.savefig(partial, format=fmt, dpi=100, metadata=metadata)
        os.replace(partial, args.file)
    except OSError as e:
        with contextlib.suppress(OSError):
            os.remove(partial)
        print(f"orla.plot: error: {args.file}: {e.strerror or e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
