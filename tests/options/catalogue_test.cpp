// The option table checked against itself, and the name lists of the by-name access and of the
// options file checked against the table.
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "options/option_keywords.h"
#include "options/option_names.h"
#include "options_test_support.h"

namespace {

TEST(OptionTable, IdsAndNamesAreUniqueAndDocumentationFitsTheWriter) {
  std::set<int> ids;
  std::set<std::string> names;
  for (int row = 0; row < VPR_NUM_PARAMS; row++) {
    EXPECT_TRUE(ids.insert(nPARAM_ROW_IDS[row]).second) << nPARAM_ROW_IDS[row];
    ASSERT_NE(sPARAM_NAMES[row], nullptr);
    EXPECT_TRUE(names.insert(sPARAM_NAMES[row]).second) << sPARAM_NAMES[row];
    // Every line of a block is a comment line, and the block fits a 1000-character buffer.
    const std::string doc = sPARAM_DESCRIPTION[row];
    EXPECT_LT(doc.size(), 1000u) << sPARAM_NAMES[row];
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(doc.back(), '\n') << sPARAM_NAMES[row];
    for (size_t at = 0; at < doc.size(); at = doc.find('\n', at) + 1)
      EXPECT_EQ(doc.compare(at, 2, "# "), 0) << sPARAM_NAMES[row];
    // Value names: every slot below the count has a name, except the slot-0 notices and the
    // empty name of act_qpalg's slot 4 and derivcheck_type's slot 0.
    for (int v = 1; v < nNUM_PARAM_VALUES[row]; v++)
      EXPECT_NE(sPARAM_VALUE_STRING[row][v], nullptr) << sPARAM_NAMES[row] << " " << v;
  }
  EXPECT_EQ(sPARAM_NAMES[VPR_NUM_PARAMS], nullptr);
}

// Whether text at p holds "v = meaning" with v an integer and the meaning not blank-led.
bool numberThenMeaning(const std::string &text, size_t p) {
  if (p < text.size() && text[p] == '-') p++;
  const size_t digits = p;
  while (p < text.size() && isdigit((unsigned char)text[p])) p++;
  return p > digits && text.compare(p, 3, " = ") == 0 && p + 3 < text.size() &&
         text[p + 3] != ' ';
}

// "#   name<pad> = v = meaning" or "#   v = meaning".
bool isValueLine(const std::string &line) {
  if (line.compare(0, 4, "#   ") != 0) return false;
  if (numberThenMeaning(line, 4)) return true;
  size_t p = 4;
  while (p < line.size() && (isalnum((unsigned char)line[p]) || line[p] == '_')) p++;
  if (p == 4 || p >= line.size() || line[p] != ' ') return false;
  while (p < line.size() && line[p] == ' ') p++;
  return line.compare(p, 2, "= ") == 0 && numberThenMeaning(line, p + 2);
}

// Value lines of a documentation block: "#   name<pad> = v = meaning" for a named value and
// "#   v = meaning" for a special number without a name. The options whose special numbers the
// solver interprets list them that way.
TEST(OptionTable, DocumentationValueLinesFollowOneForm) {
  for (int row = 0; row < VPR_NUM_PARAMS; row++) {
    const std::string doc = sPARAM_DESCRIPTION[row];
    for (size_t at = 0; at < doc.size(); at = doc.find('\n', at) + 1) {
      const std::string line = doc.substr(at, doc.find('\n', at) - at);
      if (line.compare(0, 4, "#   ") == 0) {
        EXPECT_TRUE(isValueLine(line)) << sPARAM_NAMES[row] << ": " << line;
      }
    }
  }
  const struct {
    int id;
    const char *line;
  } special[] = {
      {1013, "#   0 = "}, {1014, "#   0 = "}, {1034, "#   0 = "}, {1043, "#   -1 = "},
      {1008, "#   7 = "}, {2008, "#   0 = "}, {2021, "#   0 = "}, {3001, "#   0 = "},
      {3001, "#   -1 = "}, {3003, "#   0 = "}, {3004, "#   0 = "}, {3005, "#   0 = "},
  };
  for (const auto &k : special) {
    const int row = paramRowOfId(k.id);
    ASSERT_GE(row, 0) << k.id;
    EXPECT_NE(std::string(sPARAM_DESCRIPTION[row]).find(std::string("\n") + k.line),
              std::string::npos)
        << sPARAM_NAMES[row] << " lacks " << k.line;
  }
  // 4003 has no id-map entry; its row is found by id directly.
  for (int row = 0; row < VPR_NUM_PARAMS; row++) {
    if (nPARAM_ROW_IDS[row] == 4003) {
      EXPECT_NE(std::string(sPARAM_DESCRIPTION[row]).find("\n#   -1 = "), std::string::npos);
    }
  }
}

// Every name the by-name getters know must be settable through VPR_set_param_by_name, which
// routes integer names through the options-file interpreter.
TEST(OptionNameLists, EveryIntegerNameIsAnOptionsFileKeyword) {
  EXPECT_EQ(kNumIntNames, 110);
  EXPECT_EQ(kNumDblNames, 42);
  EXPECT_EQ(kNumIntKeywords, 112);
  for (int i = 0; i < kNumIntNames; i++) {
    const IntKeyword *k = findIntKeyword(kIntNames[i].name);
    ASSERT_NE(k, nullptr) << kIntNames[i].name;
    EXPECT_TRUE(k->field == kIntNames[i].field) << kIntNames[i].name;
  }
}

TEST(OptionNameLists, SetParamByNameReachesEveryNumericOption) {
  CapturedContext c;
  for (int i = 0; i < kNumIntNames; i++) {
    const char *name = kIntNames[i].name;
    int32_t *field = &(c->opt.*(kIntNames[i].field));
    const int32_t old = *field;
    EXPECT_EQ(VPR_set_param_by_name(c.get(), name, 1.0), 0) << name;
    EXPECT_EQ(*field, 1) << name;
    *field = old;
  }
  for (int i = 0; i < kNumDblNames; i++) {
    const char *name = kDblNames[i].name;
    EXPECT_EQ(VPR_set_param_by_name(c.get(), name, 0.625), 0) << name;
    EXPECT_EQ(c->opt.*(kDblNames[i].field), 0.625) << name;
  }
  c.take();
}

// Every double option of the table is reachable by its table name, except the three whose
// by-name access uses alternative names only.
TEST(OptionNameLists, DoubleTableNamesAreInTheDoubleList) {
  CapturedContext c;
  const std::set<std::string> alternativeOnly = {"maxtimecpu", "mip_maxtimecpu", "mip_maxtimereal",
                                                 "mip_heuristic_maxtimecpu",
                                                 "mip_heuristic_maxtimereal"};
  for (int row = 0; row < VPR_NUM_PARAMS; row++) {
    if (nPARAM_TYPES[row] != OPT_TYPE_DOUBLE) continue;
    const bool expected = !alternativeOnly.count(sPARAM_NAMES[row]);
    EXPECT_EQ(vpr_double_param_ptr(c.get(), sPARAM_NAMES[row]) != nullptr, expected)
        << sPARAM_NAMES[row];
  }
}

}  // namespace
