/*
 * Describes each calibration run kind in one static table: which channel fields hold the
 * references, what prompts and phase texts to show, which settings give the reading count and
 * settle time, and how to check live readings, turn averaged readings into constants, estimate
 * their uncertainty and check their limits. Callers reach the entries through FactsOf,
 * AllRunKinds, RunConstantNames and ReferencesOf. Each entry's references slots line up with its
 * parts and with its formula's reference array. Its constants line up with the slots of the
 * formula result and with the budget vector, in the same order.
 */
#include "calibration/RunKinds.h"

#include <limits>
#include <string>

#include "base/NumberText.h"

#include "calibration/Calibration.h"
#include "calibration/RunSteps.h"
#include "calibration/Settling.h"
#include "channel/CalibrationConstants.h"

namespace adccal {

namespace {

using detail::AccumulatePhase;
using detail::SettlePhase;
// Shared by the four kinds that yield one constant; the Uref Rref entry writes its own tails with
// different spacing, so these cannot simply replace them.
constexpr const char* OneValueTail = "  и выходит за границы допустимого";
constexpr const char* OneValueQuestion = ".  Записать в прибор сразу?";

using G = CalibrationSettings;

// One source wired to every channel of the group.
std::string OneSourcePrompt(const std::string& list, const char* quantity, float value, const char* unit) {
  // Only one value goes into the text, because the whole group shares one source; the value comes
  // from FloatToText and is followed by two spaces and the unit.
  return "Подключите ко входам каналов " + list + " " + quantity + " " + FloatToText(value) + "  " + unit;
}

// A function's static, so that the table is complete whenever it is first read, a static
// initialiser of another unit included.
std::span<const RunKindFacts> Table() {
  // Entry order matters: FactsOf falls back to the first entry, and RunConstantNames lists names
  // in this order. Each references array has two slots, but only the first parts slots are read,
  // and a null slot means the channel record holds no reference for that part.
  static const RunKindFacts kinds[] = {
      {
          .kind = RunKind::UrefRref,
          .constantKind = constant_kind::UrefRref,
          .name = "Uref Rref",
          .caption = "Градуировка параметров Uref и Rref",
          .title = "Идет градуировка по UREF RREF.",
          .settleTitle = "Идет градуировка по UREF RREF.",
          .groupTitle = "Идет градуировка группы каналов по UREF RREF.",
          .parts = 2,
          .references = {&ChannelRecord::set_ra, &ChannelRecord::set_rb},
          .unit = "Ом",
          .prompt = "Подключите ко входу резистор сопротивлением ",
          .groupPrompt = [](const std::string&, const std::vector<int>& channels, const std::vector<float>& ohms,
                            const char* unit) {
            // The resistor kind is the only one whose group prompt names each channel with its own
            // value, since every channel has its own resistor.
            std::string prompt = "Подключите ко входам каналов резисторы:";
            // The ohms vector is indexed in step with channels, so it must hold at least as many
            // values. With channels {0, 3}, the lines say channel 1 and channel 4, because the
            // index plus one is shown.
            for (std::size_t i = 0; i < channels.size(); ++i)
              prompt += "\nканал " + std::to_string(channels[i] + 1) + ": " + FloatToText(ohms[i]) + "  " + unit;
            return prompt;
          },
          .settlePhases = {"Выполняется выдержка времени перед измерением с первым резистором.",
                           "Выполняется выдержка времени перед измерением со вторым резистором."},
          .accumulatePhases = {"Идет накопление результатов измерения с первым резистором.",
                               "Идет накопление результатов измерения со вторым резистором."},
          .count = &G::usr_ref,
          .countKey = "usr_ref",
          .settle = &G::del_ref,
          .settleKey = "del_ref",
          .series = SeriesU1 | SeriesU2,
          .dropEarlierEscape = true,
          .plausibility = [](const LiveValues& r, float ohms, const ChannelRecord&, const G& grad) {
            // The reference passed in is the resistor in use for the current part; the check
            // limits come from the calibration settings.
            return CheckResistorReading(r, ohms, grad);
          },
          .formula = [](const std::array<float, 2>& ref, const ChannelRecord&, const PartAverages& a) {
            // Rref must come first, because Uref is derived from it. Rref uses both references and
            // the first two series averages of both parts, and Uref then uses only the first part
            // and reference.
            const float rref = ComputeRref(ref[0], ref[1], a[0][0], a[0][1], a[1][0], a[1][1]);
            // The slot order {Uref, Rref} matches the order of the constants list below, and slot
            // i is stored into constant i.
            return std::array<float, 2>{ComputeUref(ref[0], rref, a[0][0], a[0][1]), rref};
          },
          .standards = {bench_reference::RA, bench_reference::RB},
          .budget = [](const BudgetInputs& in) {
            // One call yields both budgets, because the pair shares the same inputs; they are
            // returned in the same order as the formula slots.
            const ReferencePairBudget pair = ReferenceBudget(in.references[0], in.references[1], in.series[0][0],
                                                             in.series[0][1], in.series[1][0], in.series[1][1]);
            return std::vector<Budget>{pair.uref, pair.rref};
          },
          .constants = {{&ChannelRecord::uref, [](const G& g) { return Limits{g.uref_min, g.uref_max}; }, "Uref=",
                         "В результате получили Uref="},
                        {&ChannelRecord::rref, [](const G& g) { return Limits{g.rref_min, g.rref_max}; }, "Rref=",
                         "   Rref="}},
          .constantsName = "Uref и Rref",
          .outsideTail = " и выходит за границы допустимого",
          .questionTail = ".   Записать в прибор сразу?",
      },
      {
          .kind = RunKind::Ki05,
          .constantKind = constant_kind::Ki05,
          .name = "Ki 0-5 мА",
          .caption = "Градуировка параметра Ki 0-5 мА",
          .title = "Идет градуировка по Ki 0-5 mA.",
          .settleTitle = "Идет градуировка по Ki 0-5.",
          .groupTitle = "Идет градуировка группы каналов по Ki 0-5 mA.",
          .parts = 1,
          .references = {&ChannelRecord::set_ki05, nullptr},
          .unit = "mA",
          .prompt = "Подключите ко входу ток ",
          .groupPrompt = [](const std::string& list, const std::vector<int>&, const std::vector<float>& ma, const char* unit) {
            // front() reads the first value only, so the vector must not be empty; every channel
            // gets the same current.
            return OneSourcePrompt(list, "ток", ma.front(), unit);
          },
          .settlePhases = {SettlePhase, SettlePhase},
          .accumulatePhases = {AccumulatePhase, AccumulatePhase},
          .count = &G::usr_ki,
          .countKey = "usr_ki",
          .settle = &G::del_ki,
          .settleKey = "del_ki",
          .series = SeriesU3,
          .dropEarlierEscape = true,
          .plausibility = [](const LiveValues& r, float ma, const ChannelRecord&, const G& grad) {
            // The current check uses the same Ki limits that bound the finished constant below.
            return CheckCurrentReading(r, ma, grad.ki05_min, grad.ki05_max);
          },
          .resolution = [](float ma, const G& grad) { return RatioResolution(ma, grad.ki05_max); },
          .formula = [](const std::array<float, 2>& ref, const ChannelRecord&, const PartAverages& a) {
            // a[0][2] is the part-0 average of the third series, the one selected by SeriesU3. The
            // second slot stays 0 because this kind has one constant.
            return std::array<float, 2>{ComputeKi(ref[0], a[0][2]), 0};
          },
          .standards = {bench_reference::I05, nullptr},
          .budget = [](const BudgetInputs& in) {
            return std::vector<Budget>{RatioBudget("KI05", "I", in.references[0], "U3", in.series[0][2])};
          },
          .constants = {{&ChannelRecord::ki05, [](const G& g) { return Limits{g.ki05_min, g.ki05_max}; }, "Ki 0-5 =",
                         "В результате получили Ki 0-5="}},
          .constantsName = "Ki 0-5",
          .outsideTail = OneValueTail,
          .questionTail = OneValueQuestion,
      },
      {
          .kind = RunKind::Ki020,
          .constantKind = constant_kind::Ki020,
          .name = "Ki 0-20 мА",
          .caption = "Градуировка параметра Ki 0-20 мА",
          .title = "Идет градуировка по Ki 0-20 mA.",
          .settleTitle = "Идет градуировка по Ki 0-20.",
          .groupTitle = "Идет градуировка группы каналов по Ki 0-20 mA.",
          .parts = 1,
          .references = {&ChannelRecord::set_ki020, nullptr},
          .unit = "mA",
          .prompt = "Подключите ко входу ток ",
          .groupPrompt = [](const std::string& list, const std::vector<int>&, const std::vector<float>& ma, const char* unit) {
            // Same single-source prompt as Ki 0-5; only the reference field and the limits differ.
            return OneSourcePrompt(list, "ток", ma.front(), unit);
          },
          .settlePhases = {SettlePhase, SettlePhase},
          .accumulatePhases = {AccumulatePhase, AccumulatePhase},
          .count = &G::usr_ki,
          .countKey = "usr_ki",
          .settle = &G::del_ki,
          .settleKey = "del_ki",
          .series = SeriesU3,
          // This run keeps an ESC pressed before it: the press stops it after the first settle cycle.
          .dropEarlierEscape = false,
          .plausibility = [](const LiveValues& r, float ma, const ChannelRecord&, const G& grad) {
            // The limits are the 0-20 mA pair, not the 0-5 pair used by the entry above.
            return CheckCurrentReading(r, ma, grad.ki020_min, grad.ki020_max);
          },
          .resolution = [](float ma, const G& grad) { return RatioResolution(ma, grad.ki020_max); },
          .formula = [](const std::array<float, 2>& ref, const ChannelRecord&, const PartAverages& a) {
            // Same averaged series as Ki 0-5; the result differs only through the 0-20 mA
            // reference value.
            return std::array<float, 2>{ComputeKi(ref[0], a[0][2]), 0};
          },
          .standards = {bench_reference::I020, nullptr},
          .budget = [](const BudgetInputs& in) {
            return std::vector<Budget>{RatioBudget("KI020", "I", in.references[0], "U3", in.series[0][2])};
          },
          .constants = {{&ChannelRecord::ki020, [](const G& g) { return Limits{g.ki020_min, g.ki020_max}; },
                         "Ki 0-20 =", "В результате получили Ki 0-20="}},
          .constantsName = "Ki 0-20",
          .outsideTail = OneValueTail,
          .questionTail = OneValueQuestion,
      },
      {
          .kind = RunKind::Ku,
          .constantKind = constant_kind::Ku,
          .name = "Ku 0-100 mV",
          .caption = "Градуировка параметра Ku 0-100 mV",
          .title = "Идет градуировка по Ku 0-100 mV.",
          .settleTitle = "Идет градуировка по Ku 0-100 mV.",
          .groupTitle = "Идет градуировка группы каналов по Ku 0-100 mV.",
          .parts = 1,
          .references = {&ChannelRecord::set_ku, nullptr},
          .unit = "mV",
          .prompt = "Подключите ко входу напряжение ",
          .groupPrompt = [](const std::string& list, const std::vector<int>&, const std::vector<float>& mv, const char* unit) {
            // The group shares one voltage source, so only the first reference value is shown.
            return OneSourcePrompt(list, "напряжение", mv.front(), unit);
          },
          .settlePhases = {SettlePhase, SettlePhase},
          .accumulatePhases = {AccumulatePhase, AccumulatePhase},
          .count = &G::usr_ku,
          .countKey = "usr_ku",
          .settle = &G::del_ku,
          .settleKey = "del_ku",
          .series = SeriesU1,
          .dropEarlierEscape = true,
          .plausibility = [](const LiveValues& r, float mv, const ChannelRecord&, const G& grad) {
            // The voltage check takes the whole settings object, not just the Ku limits.
            return CheckVoltageReading(r, mv, grad);
          },
          .resolution = [](float mv, const G& grad) { return RatioResolution(mv, grad.ku_max); },
          .formula = [](const std::array<float, 2>& ref, const ChannelRecord&, const PartAverages& a) {
            // Ku uses the first series, a[0][0], which matches SeriesU1 for this kind.
            return std::array<float, 2>{ComputeKu(ref[0], a[0][0]), 0};
          },
          .standards = {bench_reference::U, nullptr},
          .budget = [](const BudgetInputs& in) {
            return std::vector<Budget>{RatioBudget("KU", "U", in.references[0], "U1", in.series[0][0])};
          },
          .constants = {{&ChannelRecord::ku, [](const G& g) { return Limits{g.ku_min, g.ku_max}; }, "Ku 0-100 mV=",
                         "В результате получили Ku 0-100 mV="}},
          .constantsName = "Ku 0-100 mV",
          .outsideTail = OneValueTail,
          .questionTail = OneValueQuestion,
      },
      {
          .kind = RunKind::Rl,
          .constantKind = constant_kind::Lin,
          .name = "Rl Om",
          .caption = "Градуировка параметра Rl Om",
          .title = "Идет градуировка по Rl Om.",
          .settleTitle = "Идет градуировка по Rl Om.",
          .groupTitle = "Идет градуировка группы каналов по Rl Om.",
          .parts = 1,
          .references = {nullptr, nullptr},
          .unit = "",
          .prompt = "На дальнем конце линии датчика ТС замкните накоротко оба провода",
          .groupPrompt = [](const std::string& list, const std::vector<int>&, const std::vector<float>&, const char*) {
            // No value or unit is shown, because the shorted line has no reference stored in the
            // channel record.
            return "На дальнем конце линий датчиков ТС каналов " + list + " замкните накоротко оба провода";
          },
          .settlePhases = {SettlePhase, SettlePhase},
          .accumulatePhases = {AccumulatePhase, AccumulatePhase},
          // The line run measures as many readings as KU and settles as long as the current runs.
          .count = &G::usr_ku,
          .countKey = "usr_ku",
          .settle = &G::del_ki,
          .settleKey = "del_ki",
          .series = SeriesU1 | SeriesU2,
          .dropEarlierEscape = true,
          .plausibility = [](const LiveValues& r, float, const ChannelRecord& record, const G&) {
            // The passed reference is ignored. The check relies on the Uref and Rref already
            // stored in the record, so those constants should hold valid values before this run.
            return CheckShortedLineReading(r, record.uref, record.rref);
          },
          .formula = [](const std::array<float, 2>&, const ChannelRecord& record, const PartAverages& a) {
            // Like the check, the formula takes Uref and Rref from the record rather than from
            // this run, and uses part 0's first two series averages.
            return std::array<float, 2>{ComputeRl(record.uref, record.rref, a[0][0], a[0][1]), 0};
          },
          .standards = {bench_reference::Short, nullptr},
          .budget = [](const BudgetInputs& in) {
            // The line budget also carries the uncertainty of the stored Uref and Rref and the
            // reference covariance, since the result depends on those constants.
            return std::vector<Budget>{LineBudget(in.uref, in.rref, in.series[0][0], in.series[0][1], in.references[0],
                                                 in.referenceCovariance)};
          },
          // Only an upper limit: zero and negative values pass for a short line.
          .constants = {{&ChannelRecord::lin,
                         [](const G&) { return Limits{-std::numeric_limits<float>::infinity(), ShortedLineMax}; },
                         "Rl Om=", "В результате получили Rl  Om="}},
          .constantsName = "сопротивление линии Rl",
          .outsideTail = OneValueTail,
          .questionTail = OneValueQuestion,
      },
  };
  // The array converts to a span of its five entries; the storage lives for the rest of the
  // program, so the span and the references handed out stay valid.
  return kinds;
}

}  // namespace

// A linear search is enough for five entries. An unknown kind never fails but returns the first
// entry, Uref Rref, so a caller cannot tell a missing kind from that one.
const RunKindFacts& FactsOf(RunKind kind) {
  for (const RunKindFacts& k : Table())
    if (k.kind == kind) return k;
  return Table().front();
}

// Exposes the same static storage, without copying it.
std::span<const RunKindFacts> AllRunKinds() { return Table(); }

// Collects one name per constant, in table order. The Uref Rref entry gives two names and each
// other entry gives one, so the table as shown yields six names.
std::vector<std::string> RunConstantNames() {
  std::vector<std::string> names;
  for (const RunKindFacts& k : Table())
    for (const RunConstant& c : k.constants) names.push_back(ConstantNameOf(c.field));
  return names;
}

// Gathers the reference values a run needs from the channel record, one per used part. For Uref
// Rref this gives the two resistor values, for the Ki and Ku kinds one value, and for the line run
// an empty vector, because its only slot is null.
std::vector<float> ReferencesOf(const RunKindFacts& kind, const ChannelRecord& record) {
  std::vector<float> references;
  for (int part = 0; part < kind.parts; ++part)
    if (const auto field = kind.references[static_cast<std::size_t>(part)]) references.push_back(record.*field);
  return references;
}

}  // namespace adccal
