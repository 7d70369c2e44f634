#pragma once
// Screen documents of the work on the containers: token and coin dumps, module
// re-insertion, the replenishment confirmation, the recycler and token-trash
// resets and the insertion of a container (panels 203 to 209). The inner panel
// is named after the dialogue's step; a step a screen does not list leaves it
// without "ID". Each answers 0 when the link queued its document and 5 otherwise.
#include <cstdint>

class IMMILink;

struct TokenDumpValues {
    int firstNumber;
    int firstQuantity;
    int secondNumber;
    int secondQuantity;
};

struct CoinDumpValues {
    int firstCoin;
    int secondCoin;
    int firstHopper;
    int secondHopper;
};

struct ContainerInsertion {
    int function;  // caption id
    int id;        // container or hopper id
    int value;     // quantity, or facial value in tenths
    bool showFacial;
};

int SendTokenDump(IMMILink& link, const TokenDumpValues& values, int step, int dispenser);
int SendModuleReinsertion(IMMILink& link);
int SendCoinDump(IMMILink& link, const CoinDumpValues& values, int step, int drum);
int SendConfirmOrError(IMMILink& link, int step);
// `row` -1 marks no row.
int SendResetRecycler(IMMILink& link, std::int16_t row, std::uint8_t success);
int SendResetTokenTrashResult(IMMILink& link, bool done);
int SendContainerInsertion(IMMILink& link, const ContainerInsertion& insertion, int step);
