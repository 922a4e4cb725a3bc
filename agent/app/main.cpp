// The payment agent program.
#include "agent/flow/TikloApp.h"

int main(int argc, char** argv) { return tiklo::RunTikloApplication(argc, argv, {}); }
