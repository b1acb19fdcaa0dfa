// The program's option rules: values it would misread are refused, unknown
// options are named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"
#include "shell/app.h"

namespace {

// Values the program would otherwise read as 0 or pass over are refused;
// options nobody reads are named; folder words and preference overrides of
// the product family are neither.
TEST(AppOptions, CheckRefusesUnreadableValuesAndNamesUnknownOptions) {
  struct Case {
    const char* line;
    std::vector<std::string> refused;  // names
    std::vector<std::string> unknown;
  } cases[] = {
      {"--give_up_after=30 --modified=replace --os=LIN --lang=de --server_clone=2 "
       "--num_workers=0 --monitor_offset_x=-20 --pref:_proxy_port_int=8080 --headless "
       "--launch --pref:_proxy_host= --pref:_anything=x --dref:sim/x=1 --verify=json "
       "/games/Zephrix",
       {},
       {}},
      {"--give_up_after=abc", {"--give_up_after"}, {}},
      {"--give_up_after", {"--give_up_after"}, {}},  // no value: not 0 seconds
      {"--give_up_after=0 --server_clone=65", {"--give_up_after", "--server_clone"}, {}},
      {"--give_up_after=12s --server_clone=+", {"--give_up_after", "--server_clone"}, {}},
      {"--give_up_after=99999999999999999999", {"--give_up_after"}, {}},
      {"--modified=Keep --os=lin --lang=French", {"--lang", "--modified", "--os"}, {}},
      {"--modified=keep|replace", {"--modified"}, {}},
      // Only --verify may go without a value among the word options.
      {"--verify --modified= --os=", {"--modified", "--os"}, {}},
      {"--verify=", {}, {}},
      {"--verify=JSON", {"--verify"}, {}},
      {"--verify=json|", {"--verify"}, {}},
      {"--pref:_proxy_port_int=80a --pref:_get_beta=2", {"--pref:_get_beta", "--pref:_proxy_port_int"}, {}},
      {"--frobnicate --headles -x --version", {}, {"--frobnicate", "--headles", "-x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    opt_clear();
    opt_parse(c.line);
    std::vector<OptProblem> refused;
    std::vector<std::string> unknown;
    app_check_options(refused, unknown);
    std::vector<std::string> names;
    for (const OptProblem& p : refused) {
      names.push_back(p.name);
      EXPECT_EQ(p.value, opt_value(p.name));
      EXPECT_NE(p.accepts, nullptr);
    }
    EXPECT_EQ(names, c.refused);
    EXPECT_EQ(unknown, c.unknown);
  }
  opt_clear();
}

}  // namespace
