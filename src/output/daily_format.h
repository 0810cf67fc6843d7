// output/daily_format.h: the forms in which a run hands on its written days.
#pragma once

namespace tervale {

/// How the daily lines are written: the fixed-column line, a comma-separated row, or
/// the bytes of the day's DailyRecord (output/daily_record.h) for a reader in the same
/// process, with no header.
enum class DailyFormat { fixed, csv, record };

}  // namespace tervale
