/*
 * Plays scripted mouse events into a form's picture box and checks the line that results: its
 * length, the segment on the screen and the time it took. The fixture prepares the form for a
 * "line" response, play passes events to the form's mouse handlers in order, and the tests then
 * read the form's fields and the shapes held by the fake picture box. PrepareTheResponseBoxes is
 * also the reset between items, so table cases that share one form call it first. Latency comes
 * from the fake clock: OnsetTime is set from it, and the clock is advanced between events.
 */
#include "FakeStation.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
enum class Mouse { Down, Move, Up };

struct MouseEvent
{
    Mouse kind;
    float x;
    float y;
    // For a press or a release this is the button that changed. For a move it is the set of
    // buttons held: 0 is none, and 1 | 2 = 3 is two at once.
    int button = 1;
};

struct DrawingCase
{
    const char *name;
    std::vector<MouseEvent> events;
    // Straight distance from the press to the last point taken, not the length of the path: from
    // (100, 200) to (400, 600) is 300 across and 400 down, so 500.
    float lineLength;
    // The segment on the screen afterwards, or none.
    bool lineShown;
    // Compared only when lineShown is true; the cases without a line fill in 0.
    float endX;
    float endY;
};

struct LineDrawing : ::testing::Test
{
    FakeStation s;
    // Bound to the form inside s, so s has to be declared, and with it constructed, first.
    Form1 &f = *s.form;
    void SetUp() override
    {
        f.TwipsPerUnit = 20;
        f.PrepareTheResponseBoxes("line");
    }
    // Resets nothing beforehand, so a gesture can be split over several calls with clock steps or
    // checks between them.
    void play(const std::vector<MouseEvent> &events)
    {
        for (const auto &e : events) {
            if (e.kind == Mouse::Down)
                f.OnPictureMouseDown(e.button, 0, e.x, e.y);
            else if (e.kind == Mouse::Move)
                f.OnPictureMouseMove(e.button, 0, e.x, e.y);
            else
                f.OnPictureMouseUp(e.button, 0, e.x, e.y);
        }
    }
};
} // namespace

TEST_F(LineDrawing, TheLengthIsTheLineOnTheScreen)
{
    // Points outside the box are passed over, and the line keeps its last inside end. Pressed at
    // 14000 and moved to 14415, it measures 415, and the moves beyond that add nothing. In "comes
    // back inside" the point at y 3000 is skipped, but the drag goes on and ends at (400, 600).
    const DrawingCase cases[] = {
        {"drag inside",
         {{Mouse::Down, 100, 200},
          {Mouse::Move, 600, 200},
          {Mouse::Move, 1100, 200},
          {Mouse::Up, 1100, 200}},
         1000,
         true,
         1100,
         200},
        {"right button",
         {{Mouse::Down, 100, 200, 2}, {Mouse::Move, 1100, 200, 2}, {Mouse::Up, 1100, 200, 2}},
         1000,
         true,
         1100,
         200},
        {"diagonal",
         {{Mouse::Down, 0, 0}, {Mouse::Move, 300, 400}, {Mouse::Up, 300, 400}},
         500,
         true,
         300,
         400},
        {"leaves over the right edge",
         {{Mouse::Down, 14000, 200},
          {Mouse::Move, 14415, 200},
          {Mouse::Move, 14500, 200},
          {Mouse::Up, 14600, 200}},
         415,
         true,
         14415,
         200},
        {"left of the box is outside",
         {{Mouse::Down, 100, 200},
          {Mouse::Move, 50, 200},
          {Mouse::Move, -0.5f, 200},
          {Mouse::Up, -0.5f, 200}},
         50,
         true,
         50,
         200},
        {"comes back inside",
         {{Mouse::Down, 100, 200},
          {Mouse::Move, 100, 3000},
          {Mouse::Move, 400, 600},
          {Mouse::Up, 400, 600}},
         500,
         true,
         400,
         600},
        {"click without a drag", {{Mouse::Down, 100, 200}, {Mouse::Up, 100, 200}}, 0, false, 0, 0},
        {"a move with no button draws nothing", {{Mouse::Move, 500, 500}}, 0, false, 0, 0},
        {"a new press replaces the old line",
         {{Mouse::Down, 100, 200},
          {Mouse::Move, 1100, 200},
          {Mouse::Up, 1100, 200},
          {Mouse::Down, 100, 500},
          {Mouse::Move, 100, 800},
          {Mouse::Up, 100, 800}},
         300,
         true,
         100,
         800},
        {"moving after the release changes nothing",
         {{Mouse::Down, 100, 200},
          {Mouse::Move, 1100, 200},
          {Mouse::Up, 1100, 200},
          {Mouse::Move, 5000, 200}},
         1000,
         true,
         1100,
         200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the box, so that a case expecting no line does not find the one before it.
        f.PrepareTheResponseBoxes("line");
        play(c.events);
        EXPECT_FLOAT_EQ(f.LineLength, c.lineLength);
        EXPECT_FALSE(f.MouseIsDown);
        if (c.lineShown) {
            // One shape even after several moves: a move replaces the segment instead of adding
            // another. The assertion stops here on an empty list, before shapes[0] is read.
            ASSERT_EQ(s.Picture1.shapes.size(), 1u);
            EXPECT_FALSE(s.Picture1.shapes[0].isBox);
            EXPECT_FLOAT_EQ(s.Picture1.shapes[0].x2, c.endX);
            EXPECT_FLOAT_EQ(s.Picture1.shapes[0].y2, c.endY);
        } else {
            EXPECT_TRUE(s.Picture1.shapes.empty());
        }
    }
}

TEST_F(LineDrawing, AnOldLineIsNotTakenForANewOne)
{
    // A line drawn on the previous item, then the box is emptied for the next one.
    play({{Mouse::Down, 100, 200}, {Mouse::Move, 1100, 200}, {Mouse::Up, 1100, 200}});
    f.PrepareTheResponseBoxes("line");
    // The move reports button 1 as held, but no press came since the box was emptied, so it must
    // not extend the old line.
    play({{Mouse::Move, 700, 700}});
    EXPECT_EQ(f.LineLength, 0);
    // A drag that ends where it began has length 0, so the 1000 of the old line would show here.
    play({{Mouse::Down, 2000, 200}, {Mouse::Move, 2000, 200}, {Mouse::Up, 2000, 200}});
    EXPECT_EQ(f.LineLength, 0);
}

TEST_F(LineDrawing, ADragWhoseReleaseWasLostEndsAtTheNextMoveWithoutAButton)
{
    play({{Mouse::Down, 100, 200}, {Mouse::Move, 1100, 200}});
    // The box was emptied for the next item while the button was still held, and the release
    // went nowhere.
    f.PrepareTheResponseBoxes("line");
    // The move with button 0 ends the drag. The next one reports a button again and would draw if
    // the drag were still alive.
    play({{Mouse::Move, 3000, 200, 0}, {Mouse::Move, 4000, 200, 1}});
    EXPECT_FALSE(f.MouseIsDown);
    EXPECT_EQ(f.LineLength, 0);
    EXPECT_TRUE(s.Picture1.shapes.empty());
}

TEST_F(LineDrawing, EveryReleaseSetsTheDrawLatency)
{
    f.OnsetTime = s.clock.now;
    s.clock.advance(1.25);
    // A click without a drag draws nothing and still sets the latency.
    play({{Mouse::Down, 100, 200}, {Mouse::Up, 100, 200}});
    EXPECT_FLOAT_EQ(f.DrawLatency, 1.25f);
    s.clock.advance(0.5);
    play({{Mouse::Down, 100, 200}, {Mouse::Move, 300, 200}, {Mouse::Up, 300, 200}});
    // Counted from the onset, not from the previous release: 1.25 + 0.5 = 1.75.
    EXPECT_FLOAT_EQ(f.DrawLatency, 1.75f);
    // The line runs from 100 to 300, and 200 divided by the TwipsPerUnit of 20 is 10.
    EXPECT_FLOAT_EQ(f.Response("line"), 10);
}

// With two buttons held, the latency is that of the last release: every release after a press in
// the box sets it, whichever button it lets go.
TEST_F(LineDrawing, WithTwoButtonsHeldTheLastReleaseSetsTheDrawLatency)
{
    const struct
    {
        const char *name;
        int first, second;
    } cases[]
        = {{"left, then right", 1, 2}, {"right, then left", 2, 1}, {"left, then middle", 1, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.PrepareTheResponseBoxes("line");
        f.OnsetTime = s.clock.now;
        // The second press starts a new line at 600, so the length expected below is 1100 - 600 =
        // 500, not 1000.
        play({{Mouse::Down, 100, 200, c.first},
              {Mouse::Move, 600, 200, c.first},
              {Mouse::Down, 600, 200, c.second},
              {Mouse::Move, 1100, 200, c.first | c.second}});
        s.clock.advance(1);
        play({{Mouse::Up, 1100, 200, c.first}});
        EXPECT_FALSE(f.MouseIsDown);
        s.clock.advance(0.5);
        // The first release has already cleared MouseIsDown, yet this one still counts and moves
        // the latency from 1 to 1.5.
        play({{Mouse::Up, 1100, 200, c.second}});
        EXPECT_FLOAT_EQ(f.DrawLatency, 1.5f);
        EXPECT_FALSE(f.MouseIsDown);
        // The line begun by the second press stays; nothing after the releases draws.
        EXPECT_FLOAT_EQ(f.LineLength, 500);
        s.clock.advance(2);
        // Both presses are used up by now. Had this release counted, the latency would be 3.5.
        play({{Mouse::Move, 3000, 200, 0}, {Mouse::Up, 3000, 200, c.second}});
        EXPECT_FLOAT_EQ(f.DrawLatency, 1.5f) << "a release with no press held was taken";
    }
}

TEST_F(LineDrawing, ADisabledBoxReceivesNothing)
{
    f.PrepareTheResponseBoxes("number");
    // A value no event here would produce, so any write to the latency shows.
    f.DrawLatency = 9;
    play({{Mouse::Down, 100, 200}, {Mouse::Move, 1100, 200}, {Mouse::Up, 1100, 200}});
    EXPECT_EQ(f.LineLength, 0);
    EXPECT_EQ(f.DrawLatency, 9);
    EXPECT_FALSE(f.MouseIsDown);
    EXPECT_TRUE(s.Picture1.shapes.empty());
}

TEST_F(LineDrawing, TheBoundsAreInclusiveAgainstTheOuterSize)
{
    // Both edges belong to the box: x runs from 0 to 14415 and y from 0 to 2535. Half a unit
    // beyond in x is already outside, so the comparison must not round first.
    const struct
    {
        float x, y;
        bool inside;
    } points[] = {{0, 0, true},      {14415, 2535, true}, {14415.5f, 0, false},
                  {-0.5f, 0, false}, {0, 2536, false},    {0, -1, false}};
    for (const auto &p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(f.XAndYOK(p.x, p.y), p.inside);
    }
}
