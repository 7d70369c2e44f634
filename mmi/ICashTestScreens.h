#pragma once
// The test screens of the coin and the bank-note acceptance tests.
class ICashTestScreens {
public:
    virtual ~ICashTestScreens() = default;
    // Step 1 waiting for the acceptor, 2 the counts of coins of 10 and of 5, 3 open the acceptor.
    virtual int DisplayCoinTest(int step, int coins10, int coins5) = 0;
    // Step 1 waiting for the acceptor, 2 the amount of the note inserted.
    virtual int DisplayNoteTest(int step, int amount) = 0;
};
