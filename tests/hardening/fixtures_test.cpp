// The hardening fixtures themselves: each makes a complete run with the table it should.
#include "hardening/fixtures.h"

#include <gtest/gtest.h>

#include <string>

#include "hardening/inprocess.h"
#include "tool/runtool.h"

namespace tabulor::hardening {
namespace {

TEST(CompleteFixtures, EachMakesACompleteRunWithItsTable) {
  TRunDir Dir;
  const std::string Table = Dir.File("table.csv");
  for (const TFixture& F : CompleteFixtures()) {
    SCOPED_TRACE(F.Name);
    const TRunResult R = RunOnBytes(F.Bytes, Table);
    EXPECT_EQ(0, R.ExitCode) << R.Console;
    EXPECT_NE(std::string::npos, R.Console.find("Finished OK, created file " + Table));
    EXPECT_EQ(
        "\"3 L\",\"2 M\",\"2 R\"\r\n"
        "\" a c\",\"x\",\" q\"\r\n"
        "\" b\",\"y\",\" p\"\r\n",
        testing::ReadWhole(Table));
  }
}

}  // namespace
}  // namespace tabulor::hardening
