// Process entry of the native host.
#include "inkora/shell/core.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
  inkora::shell::set_process_args(argc, argv);
  inkora::run();
}
