#include "common/platform.h"

int msgcore_main(int argc, char** argv);

int main(int argc, char** argv) {
  platform::init_or_exit("msgcore");
  return msgcore_main(argc, argv);
}
