#!/usr/bin/env python3
"""Quick look at one station-year of daily summaries.

    tervale-plot DAILY.csv [--station ID] [--year YYYY] -o PLOT.png
    (in the source tree: tools/plot_daily.py)

DAILY.csv is the output of `tervale-daily --format csv`. The picture has three panels
over the days of the year: the daily mean temperature inside the band from the minimum
to the maximum temperature, the precipitation totals as bars, and the snow depth.
A total of letter I is no measurement: 0.0 put in place of a missing total on a day
that reported no rain, snow or hail. Such days are marked apart, below the bars, and
the panel's title sums the measured totals alone. Missing values and absent days are
left as gaps. Needs matplotlib (Debian's python3-matplotlib).
"""

import argparse
import csv
import datetime
import io
import os
import sys

try:
    import matplotlib
except ImportError:
    print(f"{os.path.basename(sys.argv[0])}: needs matplotlib (Debian: apt-get install python3-matplotlib)",
          file=sys.stderr)
    sys.exit(1)

matplotlib.use("Agg")
import matplotlib.dates as mdates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

NEEDED = ("station", "wban", "date", "temp", "max", "min", "prcp", "prcp_flag", "sndp")

# The precipitation letter of a total that stands in for a missing one.
SUBSTITUTED = "I"


class PlotError(Exception):
    pass


def read_days(path):
    """The rows of a daily CSV file, as dictionaries of strings."""
    try:
        with open(path, newline="", encoding="utf-8") as handle:
            reader = csv.DictReader(handle)
            missing = [name for name in NEEDED if name not in (reader.fieldnames or ())]
            if missing:
                raise PlotError(
                    f"{path}: not a daily CSV file (no column {', '.join(missing)}); "
                    "make one with tervale-daily --format csv")
            return list(reader)
    except OSError as error:
        raise PlotError(f"{path}: {error.strerror}") from error
    except (UnicodeDecodeError, csv.Error) as error:
        raise PlotError(f"{path}: not a daily CSV file ({error})") from error


def station_name(row):
    return f"{row['station']}-{row['wban']}"


def pick(rows, station, year, path):
    """The rows of one station and one year; a choice left open must be unambiguous."""
    if station is not None:
        rows = [r for r in rows if station in (r["station"], station_name(r))]
        if not rows:
            raise PlotError(f"{path}: no day of station {station}")
    stations = sorted({station_name(r) for r in rows})
    if len(stations) > 1:
        shown = ", ".join(stations[:8]) + (", ..." if len(stations) > 8 else "")
        raise PlotError(f"{path}: {len(stations)} stations ({shown}): choose one with --station")
    if not rows:
        raise PlotError(f"{path}: no daily rows")
    if year is not None:
        rows = [r for r in rows if r["date"].startswith(f"{year:04d}-")]
        if not rows:
            raise PlotError(f"{path}: no day of {year} for station {stations[0]}")
    years = sorted({r["date"][:4] for r in rows})
    if len(years) > 1:
        raise PlotError(f"{path}: days of {years[0]} to {years[-1]}: choose one with --year")
    return rows


def value(cell):
    return float(cell) if cell not in ("", None) else np.nan


def series(rows):
    """Every calendar day from the first to the last row, NaN where a day is absent."""
    by_date = {}
    for row in rows:
        day = datetime.date.fromisoformat(row["date"])
        if day in by_date:
            print(f"{os.path.basename(sys.argv[0])}: {row['date']} appears twice; the first row is drawn",
                  file=sys.stderr)
            continue
        by_date[day] = row
    first, last = min(by_date), max(by_date)
    days = [first + datetime.timedelta(days=n) for n in range((last - first).days + 1)]
    columns = {name: np.array([value(by_date[d][name]) if d in by_date else np.nan for d in days])
               for name in ("temp", "max", "min", "prcp", "sndp")}
    # Letter I: a 0.0 put in place of a missing total, kept apart from the measured ones.
    substituted = np.array([d in by_date and by_date[d]["prcp_flag"] == SUBSTITUTED for d in days])
    columns["substituted"] = substituted
    columns["measured"] = np.where(substituted, np.nan, columns["prcp"])
    return days, columns


def place(row):
    """"41.98 N, 87.93 W, 205 m" from the first row that gives a position."""
    try:
        lat, lon = float(row["latitude"]), float(row["longitude"])
    except (KeyError, TypeError, ValueError):
        return ""
    text = f"{abs(lat):.2f}° {'N' if lat >= 0 else 'S'}, {abs(lon):.2f}° {'E' if lon >= 0 else 'W'}"
    try:
        text += f", {float(row['elevation']):.0f} m"
    except (KeyError, TypeError, ValueError):
        pass
    return text


def no_values(axis, text):
    axis.text(0.5, 0.5, text, transform=axis.transAxes, ha="center", va="center", color="grey")
    axis.set_yticks([])


def draw_precipitation(axis, days, col):
    """Measured totals as bars; letter-I days as ticks below them, counted apart."""
    axis.set_ylabel("Precipitation (mm)")
    measured = col["measured"]
    substituted = col["substituted"]
    measured_days = int(np.isfinite(measured).sum())
    substituted_days = int(substituted.sum())
    if measured_days == 0 and substituted_days == 0:
        no_values(axis, "no precipitation total reported")
        axis.set_title(precipitation_title(col), fontsize=10, loc="left")
        return
    if measured_days > 0:
        axis.bar(days, np.nan_to_num(measured), width=1.0, color="tab:blue", label="measured total")
    top = max(1.0, 1.05 * np.nanmax(measured)) if measured_days > 0 else 1.0
    axis.set_ylim(-0.06 * top, top)
    if substituted_days > 0:
        axis.plot(np.array(days)[substituted], np.full(substituted_days, -0.03 * top), "|", color="0.45",
                  markersize=5, label="0.0 I: no amount reported, none measured")
        axis.legend(loc="upper left", fontsize=8, frameon=False)
    axis.set_title(precipitation_title(col), fontsize=10, loc="left")


def precipitation_title(col):
    """The panel's title: the sum and count of the measured totals, and the letter-I days apart."""
    measured = col["measured"]
    measured_days = int(np.isfinite(measured).sum())
    substituted_days = int(col["substituted"].sum())
    if measured_days == 0 and substituted_days == 0:
        return "Precipitation"
    title = (f"Precipitation, {np.nansum(measured):.0f} mm in all ({measured_days} days with a measured total"
             if measured_days > 0 else "Precipitation: no measured total (")
    if substituted_days > 0:
        title += (", " if measured_days > 0 else "") + f"{substituted_days} days of 0.0 I, not counted"
    return title + ")"


def draw(rows, output):
    days, col = series(rows)
    station = station_name(rows[0])
    year = rows[0]["date"][:4]
    where = next((p for p in map(place, rows) if p), "")

    figure, (temp_axis, prcp_axis, snow_axis) = plt.subplots(
        3, 1, figsize=(10, 7), sharex=True, gridspec_kw={"height_ratios": [3, 1.4, 1.1]},
        layout="constrained")
    figure.suptitle(f"Station {station}, {year}" + (f"  ({where})" if where else ""),
                    fontsize=13)

    temp_axis.fill_between(days, col["min"], col["max"], color="tab:orange", alpha=0.3,
                           linewidth=0, label="minimum to maximum")
    temp_axis.plot(days, col["temp"], color="tab:red", linewidth=1.2, label="daily mean")
    # A day between two absent ones has no line segment: mark it.
    mean = col["temp"]
    present = np.isfinite(mean)
    alone = present & ~np.r_[False, present[:-1]] & ~np.r_[present[1:], False]
    temp_axis.plot(np.array(days)[alone], mean[alone], "o", color="tab:red", markersize=2.5)
    temp_axis.set_ylabel("Temperature (°C)")
    temp_axis.set_title("Air temperature", fontsize=10, loc="left")
    temp_axis.legend(loc="upper left", fontsize=9, frameon=False)

    draw_precipitation(prcp_axis, days, col)

    if np.isnan(col["sndp"]).all():
        no_values(snow_axis, "no snow depth reported")
    else:
        snow_axis.fill_between(days, 0, col["sndp"], step="mid", color="tab:cyan", alpha=0.6,
                               linewidth=0)
        snow_axis.set_ylim(bottom=0)
    snow_axis.set_ylabel("Snow depth (cm)")
    snow_axis.set_title("Snow depth", fontsize=10, loc="left")

    for axis in (temp_axis, prcp_axis, snow_axis):
        axis.grid(True, color="0.88", linewidth=0.6)
        axis.set_axisbelow(True)
    if (days[-1] - days[0]).days >= 90:
        snow_axis.xaxis.set_major_locator(mdates.MonthLocator())
        snow_axis.xaxis.set_major_formatter(mdates.DateFormatter("%b"))
    else:
        locator = mdates.AutoDateLocator(minticks=4, maxticks=10)
        snow_axis.xaxis.set_major_locator(locator)
        snow_axis.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))
    snow_axis.set_xlim(days[0] - datetime.timedelta(days=1), days[-1] + datetime.timedelta(days=1))
    snow_axis.set_xlabel(f"Date ({year})")

    if output.lower().endswith(".png"):
        save_small_png(figure, output)
    else:
        figure.savefig(output, dpi=100)
    plt.close(figure)


def save_small_png(figure, output):
    """A PNG of 64 colours: a third of the bytes, and the eye sees no difference."""
    try:
        from PIL import Image
    except ImportError:
        figure.savefig(output, dpi=100)
        return
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png", dpi=100)
    buffer.seek(0)
    with Image.open(buffer) as image:
        image.convert("RGB").quantize(colors=64).save(output, optimize=True)


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Draw one station-year of `tervale-daily --format csv` output.")
    parser.add_argument("csv", metavar="DAILY.csv", help="daily summaries in CSV")
    parser.add_argument("--station", metavar="ID",
                        help="station number (725300) or station-WBAN (725300-94846); "
                             "needed when the file holds several stations")
    parser.add_argument("--year", type=int, metavar="YYYY",
                        help="the year to draw; needed when the file holds several")
    parser.add_argument("-o", "--output", required=True, metavar="PLOT.png",
                        help="the picture to write (PNG, or any format matplotlib writes)")
    args = parser.parse_args(argv)
    try:
        rows = pick(read_days(args.csv), args.station, args.year, args.csv)
        draw(rows, args.output)
    except PlotError as error:
        print(f"{os.path.basename(sys.argv[0])}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
