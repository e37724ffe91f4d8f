#include "profile/SensorCatalogue.h"

#include <array>

#include "base/NumberText.h"

namespace adccal {

namespace {

// The names mix Latin and Cyrillic letters, and always have (Latin: "Ro", "W", the
// thermocouple letters K, L, R, S, J, T, "JK", "TMK"; the "о" of "Rо=46" is Cyrillic).
// Keep them byte for byte: they are what the operator has always seen in the list.
constexpr std::array<const char*, NamedSensorTypeCount> Names = {
    "ТС медь Ro=50 W=1.428",
    "ТС медь Ro=50 W=1.426",
    "ТС медь Ro=53 W=1.428",
    "ТС медь Ro=53 W=1.426 (Тс платина Rо=46 W=1.391)",
    "ТС медь Ro=100 W=1.428",
    "ТС медь Ro=100 W=1.426",
    "ТС платина Ro=50 W=1.391",
    "ТС платина Ro=100 W=1.391",
    "ТС платина Ro=100 W=1.385",
    "ТП ХА(K) хромель/алюмель",
    "ТП ХК(L) хромель/копель",
    "ТП ПП(R) платина/пл.родий 13%",
    "ТП ПП(S) платина/пл.родий 10%",
    "ТП ПР(В) пл.род.30%/пл.род.6%",
    "ТП КJK(J) железо/константан",
    "ТП ВР(А-1) вольф.рен./волф.рен.",
    "ТП TMK(T) медь/константан",
    "Ток 0-5 мА",
    "Ток 0-20 мА",
    "Ток 4-20 мА",
    "Напряжение 0-100 мВ",
    "Напряжение 0-75 мВ",
    "Измерение сопротивления",
};

constexpr std::array<SensorBoundTexts, SensorTypeCount> BoundTexts = {{
    {"200.0", "-50.0", "0.25"},  // 0
    {"200.0", "-50.0", "0.25"},  // 1
    {"200.0", "-50.0", "0.25"},  // 2
    {"200.0", "-50.0", "0.25"},  // 3
    {"200.0", "-50.0", "0.25"},  // 4
    {"200.0", "-50.0", "0.25"},  // 5
    {"600.0", "-100.0", "0.25"},  // 6
    {"600.0", "-100.0", "0.25"},  // 7
    {"600.0", "-100.0", "0.25"},  // 8
    {"1300.0", "-50.0", "0.5"},  // 9
    {"600.0", "-50.0", "0.5"},  // 10
    {"1700.0", "0.0", "0.5"},  // 11
    {"1700.0", "0.0", "0.5"},  // 12
    {"1800.0", "300.0", "0.5"},  // 13
    {"1100.0", "-50.0", "0.5"},  // 14
    {"2500.0", "0.0", "0.5"},  // 15
    {"400.0", "-50.0", "0.5"},  // 16
    {"100.0", "0.0", "0.25"},  // 17
    {"100.0", "0.0", "0.25"},  // 18
    {"100.0", "0.0", "0.25"},  // 19
    {"100.0", "0.0", "0.25"},  // 20
    {"100.0", "0.0", "0.25"},  // 21
    {"300.0", "0.0", "0.25"},  // 22
    {"100.0", "0.0", "0.25"},  // 23
    {"1300.0", "-50.0", "0.5"},  // 24
}};

}  // namespace

const char* SensorTypeName(int type) {
  return type >= 0 && type < NamedSensorTypeCount ? Names[static_cast<std::size_t>(type)] : "";
}

SensorBoundTexts DefaultSensorBoundTexts(int type) {
  if (type < 0 || type >= SensorTypeCount) return {"", "", ""};
  return BoundTexts[static_cast<std::size_t>(type)];
}

SensorBounds DefaultSensorBounds(int type) {
  const SensorBoundTexts texts = DefaultSensorBoundTexts(type);
  return {TextToFloat(texts.max), TextToFloat(texts.min), TextToFloat(texts.pogr)};
}

}  // namespace adccal
