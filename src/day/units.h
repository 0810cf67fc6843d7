// day/units.h: the conversion factors between the units the records give, the internal
// units the day state keeps, and the units the daily line writes.
//
// The records give tenths of a degree Celsius, tenths of a metre per second, metres,
// centimetres, tenths of a millimetre and tenths of a hectopascal. From decoding to the
// output every value is held in degrees Fahrenheit, knots, statute miles, inches and
// hectopascals: the plausibility limits, the wind checks and the precipitation rules are
// all stated in those units, and their thresholds stand as written only there. The daily
// line converts back to degrees Celsius, metres per second, kilometres, millimetres and
// centimetres. Every factor is the single-precision value of its decimal constant, and
// the arithmetic that uses it is single precision, so that each value rounds as the
// stored files' values did.
#pragma once

#include <cstdint>

namespace tervale::units {

// Decoding: as read to internal units.

/// Temperatures are kept in degrees Fahrenheit: tenths of a degree Celsius times this,
/// plus kFreezingFahrenheit.
inline constexpr float kFahrenheitPerTenthCelsius = 0.18f;
/// The freezing point of water in degrees Fahrenheit: 0 degC, and the offset of both
/// temperature conversions.
inline constexpr float kFreezingFahrenheit = 32.0f;
/// Wind speeds and gusts are kept in knots: tenths of a metre per second times this.
inline constexpr float kKnotsPerTenthMps = 0.19425f;
/// Visibility is kept in statute miles: metres times this.
inline constexpr float kMilesPerMetre = 0.0006214f;
/// Pressures are kept in hectopascals: tenths of a hectopascal times this.
inline constexpr float kHectopascalsPerTenth = 0.1f;
/// Precipitation is kept in inches: a depth in tenths of a millimetre divided by this.
inline constexpr float kTenthsMmPerInch = 254.0f;
/// Snow depth is kept in inches: centimetres divided by this; the daily line multiplies
/// by it to write centimetres again.
inline constexpr float kCentimetresPerInch = 2.54f;

/// Tenths of a degree Celsius in degrees Fahrenheit, as every temperature decoder takes them.
inline float fahrenheitOfTenthsCelsius(int32_t tenths) {
  return static_cast<float>(tenths) * kFahrenheitPerTenthCelsius + kFreezingFahrenheit;
}

/// Tenths of a metre per second in knots, as every speed decoder takes them.
inline float knotsOfTenthsMps(int32_t tenths) { return static_cast<float>(tenths) * kKnotsPerTenthMps; }

// Output: internal units to those of the daily line.

/// Degrees Celsius: (degrees Fahrenheit - kFreezingFahrenheit) divided by this.
inline constexpr float kFahrenheitPerCelsius = 1.8f;
/// Metres per second: knots divided by this.
inline constexpr float kKnotsPerMps = 1.9425f;
/// Kilometres: statute miles divided by this.
inline constexpr float kMilesPerKilometre = 0.6214f;
/// Millimetres of precipitation: inches times this.
inline constexpr float kMillimetresPerInch = 25.4f;

}  // namespace tervale::units
