// "CSVFILE" and "CSVEXPORT" over the real command socket: the upload is
// imported into the running server's book (seen in the export and after a
// save), the upload files are cleared, refused lines are in the log.
#include "tests/integration/msgcore_support.h"

namespace msgcore_test {
namespace {

class CsvCommandsTest : public ServerFixture {};

TEST_F(CsvCommandsTest, ImportThenExportAndSave) {
  start_server();
  box_.write_file("/var/run/csv_frmt.dat", "1\n2\n4\n3\n");
  box_.write_file("/var/run/AddressBook.csv",
                  "Firstname,Lastname,Description,Phone-Number\r\n"
                  "Ann,Lee,\"Berlin, Mitte\",0171\r\n"
                  "Bob,,note,0172\r\n"
                  "Cy,Dee,no number,none\r\n");
  EXPECT_EQ(ask("CSVFILE"), "");
  EXPECT_EQ(box_.read_file("/var/run/AddressBook.csv"), "");
  EXPECT_FALSE(box_.exists("/var/run/csv_frmt.dat"));
  EXPECT_NE(log().find("csv_api: "), std::string::npos);
  EXPECT_NE(log().find("Line 4 not imported: no digit in the mobile number."), std::string::npos) << log();

  EXPECT_EQ(ask("CSVEXPORT"), "/var/run/QZ_Address_Book.csv");
  EXPECT_EQ(box_.read_file("/var/run/QZ_Address_Book.csv"),
            "Firstname,Lastname,Description,Phone-Number\r\n"
            "Ann,Lee,\"Berlin, Mitte\",0171\r\n"
            "Bob,,note,0172\r\n");

  EXPECT_EQ(ask("save-address-book "), "SUCCESS");
  EXPECT_EQ(box_.read_file("/var/AddressBook/Address_Book"),
            "Ann Lee^|^0171^|^Berlin, Mitte^|^^|^\n"
            "Bob^|^0172^|^note^|^^|^\n");
}

TEST_F(CsvCommandsTest, RefusedFileLeavesItsMarkerAndTheBookAlone) {
  start_server();
  box_.write_file("/var/run/csv_frmt.dat", "1\n2\n4\n3\n");
  box_.write_file("/var/run/AddressBook.csv", "Ann,Lee,d,0171\r\n Bob,Lee,d,0172\r\n");
  EXPECT_EQ(ask("CSVFILE"), "");
  EXPECT_TRUE(box_.exists("/var/tmp/csv_lsp_err"));
  EXPECT_EQ(box_.read_file("/var/run/AddressBook.csv"), "");
  EXPECT_EQ(ask("CSVEXPORT"), "/var/run/QZ_Address_Book.csv");
  EXPECT_EQ(box_.read_file("/var/run/QZ_Address_Book.csv"), "Firstname,Lastname,Description,Phone-Number\r\n");
}

}  // namespace
}  // namespace msgcore_test
