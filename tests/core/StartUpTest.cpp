#include "FakeStation.h"

#include <gtest/gtest.h>

TEST(StartUp, ShowsTheWelcomeTextCentred)
{
    FakeStation s;
    s.form->OnLoad();
    EXPECT_EQ(s.form->Phase, "calibrate");
    EXPECT_EQ(s.lblInstructions.shown, "Thank you for participating in this experiment.\r\n\r\n"
                                       "Please click the Next button to begin.");
    EXPECT_EQ(s.lblInstructions.shown.size(), 89u);
    EXPECT_EQ(s.lblInstructions.alignment, Alignment::Centre);
}
