#include "zorvik/support_main.hpp"

int main(int argc, char** argv) {
  return zorvik::support_main(argc, argv);
}
