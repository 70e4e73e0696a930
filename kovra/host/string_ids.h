#pragma once
// Host string resources that the driver names. The texts live in the host.

constexpr int IDS_KOVRA_SETUP_CAPTION = 44000;   // caption of the setup sheet
constexpr int IDS_KOVRA_INITIALIZING = 44031;    // sent at start
constexpr int IDS_KOVRA_BAD_AXES = 44153;        // axis codes unusable
constexpr int IDS_KOVRA_NO_COMPMAP = 44163;      // comp.dat missing
constexpr int IDS_KOVRA_VOLCOMP_FAILED = 44342;  // compensation could not be set up
constexpr int IDS_KOVRA_OUT_OF_MEMORY = 509;     // no memory for the method
constexpr int IDS_KOVRA_ARM_NOT_CONNECTED = 52277;
constexpr int IDS_KOVRA_EPT_FILE_MISSING = 44003;
constexpr int IDS_KOVRA_EPT_FILE_BAD = 44004;
constexpr int IDS_KOVRA_EPT_ADVICE = 44005;
constexpr int IDS_KOVRA_LEVEL_0 = 4873;  // debug level list entries
constexpr int IDS_KOVRA_LEVEL_1 = 44352;
constexpr int IDS_KOVRA_LEVEL_2 = 44353;
constexpr int IDS_KOVRA_LEVEL_3 = 44354;

// Host commands bound to the command button.
constexpr int kHostCommandShortPress = 4030;
constexpr int kHostCommandLongPress = 4050;
