/*
 * Answers, from constant tables keyed by screen state, how a maintenance screen treats keyed input
 * and where a menu choice, an escape or any event leads. The functions keep no state and can be
 * called in any order. The menu and status ranges feed both the buffer size and the key trace, so
 * a change there alters both. The lookups of a next state scan their table from the top and take
 * the first match, so a state entered twice would use only its first row.
 */
#include "Appli/src/maintenance/MaintenanceNewScreens.h"

#include <iterator>

namespace newscreens {
namespace {

// Both ends belong to the range; a single state has first equal to last, as in {220, 220}.
struct Range {
    int first;
    int last;
};

// N is deduced from the table, so rows can be added without changing a count, and they need no
// sorting.
template <std::size_t N>
bool InRanges(const Range (&ranges)[N], int state) {
    for (const Range& range : ranges)
        if (state >= range.first && state <= range.last) return true;
    return false;
}

// States 162 and 185 count as menus here but have no row in kMenuTree, so MenuChoice gives kNone
// for them.
constexpr Range kManagerMenus[] = {{138, 162}, {178, 185}, {187, 190}, {220, 220}};
// The gap at 172 and 173 is deliberate to keep: those two leave through kAnyEventExits and have no
// row in kParents.
constexpr Range kStatusScreens[] = {{121, 122}, {137, 137}, {163, 171}, {174, 177}};
// Besides the menu and status screens.
constexpr Range kLongTexts[] = {{124, 124}, {131, 134}, {136, 136}, {192, 197}, {215, 216}, {221, 221}, {224, 226}};
// Each of these states is also in kLongTexts. The reverse does not hold: 224 has the long buffer
// but no key trace, and 124, 131 and 132 are traced through kKeyInInfo.
constexpr Range kTextTraced[] = {{133, 134}, {136, 136}, {192, 197}, {215, 216}, {221, 221}, {225, 226}};
constexpr Range kKeyInInfo[] = {{117, 117}, {119, 120}, {124, 124}, {126, 126}, {131, 132}};
constexpr Range kKeyInDebug[] = {{113, 116}, {127, 127}, {214, 214}, {219, 219}};
// Independent of the key trace: 192 to 197 have their text traced but write no state line.
constexpr Range kStateLine[] = {{133, 134}, {136, 171}, {174, 191}, {213, 213},
                                {216, 216}, {218, 218}, {220, 221}, {223, 226}};

// In `state`, the agent function `function` leads to the state `next`.
struct Choice {
    int state;
    int function;
    int next;
};

// Follows the menus downwards: from 138, function 400 leads to 142, there 461 leads to 189, and
// there 791 leads to 27. A next state need not be a menu or have a row in any table here.
constexpr Choice kMenuTree[] = {
    {138, 400, 142}, {138, 401, 143}, {138, 402, 144}, {138, 403, 145},                   //
    {139, 411, 146}, {139, 412, 147},                                                     //
    {140, 421, 225}, {140, 422, 226},                                                     //
    {141, 431, 148}, {141, 432, 149},                                                     //
    {142, 461, 189}, {142, 462, 190}, {142, 463, 130}, {142, 464, 129}, {142, 465, 120},  //
    {143, 481, 150}, {143, 482, 10},                                                      //
    {144, 491, 112}, {144, 492, 60},  {144, 493, 217},                                    //
    {145, 501, 8},   {145, 502, 151}, {145, 503, 7},   {145, 505, 92},                    //
    {146, 511, 153}, {146, 512, 154}, {146, 513, 155}, {146, 514, 156}, {146, 515, 157},  //
    {146, 517, 158}, {146, 518, 159}, {146, 519, 160}, {146, 520, 161}, {146, 521, 162},  //
    {147, 531, 178}, {147, 532, 179}, {147, 533, 180}, {147, 534, 181}, {147, 536, 182},  //
    {147, 537, 183}, {147, 538, 184}, {147, 539, 185}, {147, 541, 187}, {147, 542, 188},  //
    {147, 543, 16},  {147, 544, 220},                                                     //
    {148, 551, 126}, {148, 552, 152},                                                     //
    {149, 561, 11},  {149, 562, 12},  {149, 563, 127},                                    //
    {150, 571, 132}, {150, 572, 131},                                                     //
    {151, 581, 6},   {151, 582, 212},                                                     //
    {152, 591, 101}, {152, 592, 124},                                                     //
    {153, 601, 163}, {153, 602, 99},  {153, 603, 13},                                     //
    {154, 611, 164}, {154, 612, 198}, {154, 613, 165},                                    //
    {155, 621, 166}, {155, 622, 208}, {155, 623, 167},                                    //
    {156, 631, 168}, {156, 632, 202}, {156, 633, 169},                                    //
    {157, 641, 170}, {157, 643, 171}, {157, 645, 172}, {157, 646, 173},                   //
    {158, 651, 174},                                                                      //
    {159, 661, 175}, {159, 662, 122},                                                     //
    {160, 671, 176}, {160, 673, 137},                                                     //
    {161, 676, 177},                                                                      //
    {178, 691, 192}, {178, 692, 193}, {178, 693, 194}, {178, 694, 195}, {178, 695, 197},  //
    {178, 696, 196}, {178, 697, 215},                                                     //
    {179, 701, 203}, {179, 702, 204}, {179, 703, 205}, {179, 704, 207}, {179, 705, 206},  //
    {179, 706, 208},                                                                      //
    {180, 711, 199}, {180, 712, 200}, {180, 713, 201}, {180, 714, 219},                   //
    {181, 721, 213}, {181, 722, 106}, {181, 723, 214},                                    //
    {182, 732, 17},                                                                       //
    {183, 741, 113}, {183, 742, 123},                                                     //
    {184, 752, 114},                                                                      //
    {187, 771, 9},   {187, 772, 74},                                                      //
    {188, 781, 56},                                                                       //
    {189, 791, 27},  {189, 792, 67},                                                      //
    {190, 801, 128}, {190, 802, 133}, {190, 803, 134},                                    //
    {220, 811, 221}, {220, 812, 223}, {220, 813, 224}, {220, 814, 222},
};

struct Parent {
    int state;
    int parent;
};

// Followed upwards by repeated escapes: 163 goes to 153, then 146, 139 and 3, where the chain ends
// because 3 has no row. A new menu needs its row here as well as in kMenuTree, since neither table
// is derived from the other.
constexpr Parent kParents[] = {
    // The menus.
    {138, 3},
    {139, 3},
    {140, 3},
    {141, 3},
    {142, 138},
    {143, 138},
    {144, 138},
    {145, 138},
    {146, 139},
    {147, 139},
    {148, 141},
    {149, 141},
    {150, 143},
    {151, 145},
    {152, 148},
    {153, 146},
    {154, 146},
    {155, 146},
    {156, 146},
    {157, 146},
    {158, 146},
    {159, 146},
    {160, 146},
    {161, 146},
    {162, 146},
    {178, 147},
    {179, 147},
    {180, 147},
    {181, 147},
    {182, 147},
    {183, 147},
    {184, 147},
    {185, 147},
    {187, 147},
    {188, 147},
    {189, 142},
    {190, 142},
    {220, 147},
    // The device status screens.
    {121, 159},
    {122, 159},
    {137, 160},
    {163, 153},
    {164, 154},
    {165, 154},
    {166, 155},
    {167, 155},
    {168, 156},
    {169, 156},
    {170, 157},
    {171, 157},
    {174, 158},
    {175, 159},
    {176, 160},
    {177, 161},
    // The screens whose escape waits for the command.
    {120, 142},
    {125, 187},
    {191, kReturnState},
    {219, kReturnState},
    // The leave with a module out of its working position.
    {216, 3},
};

struct Exit {
    int state;
    AnyEventExit exit;
};

// Shared by the exits below and by EscapeTrace, so both give the same wording.
constexpr const char* kEscape = "ECS Received";

// Each row pairs a state with its exit: the state to go to and a trace text, null where there is
// none. So 198 goes to 154 with the escape text, while 202 goes to 156 without one.
constexpr Exit kAnyEventExits[] = {
    {172, {157, nullptr}}, {173, {157, nullptr}}, {198, {154, kEscape}}, {199, {180, kEscape}}, {200, {180, kEscape}},
    {201, {180, kEscape}}, {202, {156, nullptr}}, {203, {179, nullptr}}, {204, {179, nullptr}}, {205, {179, nullptr}},
    {206, {179, nullptr}}, {207, {179, nullptr}}, {208, {155, nullptr}}, {209, {3, kEscape}},
};

}  // namespace

bool IsManagerMenu(int state) { return InRanges(kManagerMenus, state); }

bool IsDeviceStatusScreen(int state) { return InRanges(kStatusScreens, state); }

std::size_t KeyedBufferSize(int state) {
    // The conditional applies to the whole chain of tests: 138 gets 32 as a menu, 124 gets 32 as a
    // long text, and 117 gets 16.
    return IsManagerMenu(state) || IsDeviceStatusScreen(state) || InRanges(kLongTexts, state) ? 32 : 16;
}

KeyTrace KeyedTextTrace(int state) {
    // No state is in more than one of these groups at present, so the order of the tests does not
    // matter; a state added to two of them would take the earlier answer.
    if (IsManagerMenu(state) || IsDeviceStatusScreen(state) || InRanges(kTextTraced, state)) return KeyTrace::kText;
    if (InRanges(kKeyInInfo, state)) return KeyTrace::kKeyInInfo;
    if (InRanges(kKeyInDebug, state)) return KeyTrace::kKeyInDebug;
    if (state == 118) return KeyTrace::kKeyInNumber;
    return KeyTrace::kNone;
}

bool WritesStateLine(int state) { return InRanges(kStateLine, state); }

// The function counts only together with its state: 461 is a choice in 142 and gives kNone in any
// other state.
int MenuChoice(int state, int function) {
    for (const Choice& choice : kMenuTree)
        if (choice.state == state && choice.function == function) return choice.next;
    return kNone;
}

// kNone means that the table sets no parent, as for 124. For 191 and 219 the answer is
// kReturnState, not a fixed screen number.
int EscapeParent(int state) {
    for (const Parent& parent : kParents)
        if (parent.state == state) return parent.parent;
    return kNone;
}

// These four states also have rows in kParents, so EscapeParent still answers for them; ask this
// as well before acting on the parent. Keep the two lists in step.
bool EscapeWaitsForCommand(int state) { return state == 120 || state == 125 || state == 191 || state == 219; }

// May be null, as for 219, so test it before printing. The default also covers states without a
// parent, so a text here does not prove that an escape leads anywhere.
const char* EscapeTrace(int state) {
    switch (state) {
        case 124:
        case 125:
            return "ESC Received";
        case 219:
            return nullptr;
        default:
            return kEscape;
    }
}

AnyEventExit LeaveOnAnyEvent(int state) {
    for (const Exit& exit : kAnyEventExits)
        if (exit.state == state) return exit.exit;
    // A state without a row gets a default exit.
    return {};
}

}  // namespace newscreens
