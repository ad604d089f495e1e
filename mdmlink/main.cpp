#include "common/platform.h"

int mdmlink_main(int argc, char** argv);

int main(int argc, char** argv) {
  platform::init_or_exit("mdmlink");
  return mdmlink_main(argc, argv);
}
