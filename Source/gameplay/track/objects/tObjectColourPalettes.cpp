/*
 * Turns the byte colours below into one process-wide table of kz::Color arrays. build has to run
 * before the lookups: until then the palette count is 0, so getColourCount gives 0 and getColour
 * gives null. Each lookup relies on the one before it for its range check, and none takes a lock,
 * which works because the table no longer changes after build.
 */
#include "Source/gameplay/track/objects/tObjectColourPalettes.h"

#include "kz/base/kzDynamicArray.h"

#include <cstdint>
#include <mutex>

namespace {

// One colour in bytes, 0 to 255 a channel. Alpha is not stored; fill sets it to 1.
struct Rgb {
    uint8_t r, g, b;
};

// Callers name a colour by its index, so inserting or reordering entries changes what existing
// indices mean.
const Rgb kPalette0[] = {{250, 250, 250}};
const Rgb kPalette1[] = {{236, 236, 236}, {179, 179, 179}, {119, 120, 123}, {78, 78, 80},    {19, 19, 19},
                         {218, 10, 0},    {184, 17, 23},   {201, 55, 40},   {242, 101, 33},  {255, 168, 0},
                         {141, 198, 63},  {104, 162, 25},  {0, 169, 131},   {109, 207, 250}, {0, 110, 212},
                         {0, 74, 143},    {31, 45, 92},    {93, 106, 124},  {116, 64, 157},  {152, 134, 117},
                         {114, 98, 87},   {83, 70, 64},    {53, 46, 44},    {77, 97, 38}};
const Rgb kPalette2[] = {{119, 120, 123}, {78, 78, 80},   {218, 10, 0},  {184, 17, 23},
                         {0, 74, 143},    {93, 106, 124}, {77, 97, 38},  {134, 168, 88}};
const Rgb kPalette3[] = {{236, 236, 236}, {205, 205, 205}, {161, 161, 161}, {137, 137, 137},
                         {99, 99, 99},    {70, 70, 70},    {37, 37, 37}};
const Rgb kPalette4[] = {{179, 179, 179}, {137, 137, 137}, {82, 82, 82}};
const Rgb kPalette5[] = {{209, 201, 191}, {175, 161, 113}, {152, 134, 117},
                         {196, 165, 127}, {179, 134, 88},  {110, 83, 57}};
const Rgb kPalette6[] = {{218, 10, 0}, {184, 17, 23}, {201, 55, 40}};
const Rgb kPalette7[] = {{93, 106, 124}, {48, 94, 171}, {58, 114, 206}, {113, 152, 217}};
const Rgb kPalette8[] = {{134, 168, 88}, {141, 198, 63}, {104, 162, 25}, {77, 97, 38}};
const Rgb kPalette9[] = {{119, 120, 123}, {123, 103, 88}, {161, 123, 85}, {132, 84, 81},  {163, 99, 100},
                         {181, 101, 74},  {190, 74, 78},  {171, 154, 83}, {79, 113, 102}, {87, 127, 85},
                         {95, 109, 160},  {79, 93, 109},  {125, 105, 150}};
const Rgb kPalette10[] = {{32, 32, 32}, {48, 48, 48}, {68, 68, 68}};
const Rgb kPalette11[] = {{175, 26, 31},  {192, 62, 49}, {231, 150, 44}, {241, 164, 14}, {241, 205, 14},
                          {140, 191, 70}, {76, 94, 41},  {66, 116, 198}, {55, 96, 164}};
const Rgb kPalette12[] = {{243, 201, 55}, {175, 26, 31}, {55, 96, 164}, {100, 145, 38}};
const Rgb kPalette13[] = {{236, 236, 236}, {205, 205, 205}, {182, 182, 182}};
const Rgb kPalette14[] = {{163, 134, 112}, {156, 148, 141}, {167, 160, 143}};

// The tables differ in length, and a bare pointer would lose it.
struct PaletteSource {
    const Rgb* colours;
    int count;
};

// The count is deduced from the array type and so cannot drift from the table: kPalette4 gives 3.
template <int N>
constexpr PaletteSource sourceOf(const Rgb (&colours)[N])
{
    return {colours, N};
}

// The position in this list is the palette number. Too many entries would not compile; a missing
// one would become an empty palette.
const PaletteSource kSources[ObjectColourPalettes::kPaletteCount] = {
    sourceOf(kPalette0),  sourceOf(kPalette1),  sourceOf(kPalette2),  sourceOf(kPalette3),  sourceOf(kPalette4),
    sourceOf(kPalette5),  sourceOf(kPalette6),  sourceOf(kPalette7),  sourceOf(kPalette8),  sourceOf(kPalette9),
    sourceOf(kPalette10), sourceOf(kPalette11), sourceOf(kPalette12), sourceOf(kPalette13), sourceOf(kPalette14)};

// Written once under the once-flag, read-only afterwards.
struct Table {
    kz::DynamicArray<const kz::Color*> palettes;
    // Runs parallel to palettes: counts[p] is the length of the array at palettes[p].
    int counts[ObjectColourPalettes::kPaletteCount] = {};

    // The array holds plain pointers from new[], so each is freed here, at the end of the process.
    ~Table()
    {
        for (const kz::Color* colours : palettes)
            delete[] colours;
    }
};

Table g_table;
std::once_flag g_built;

// Must run once only: a second run would append the palettes again behind the first ones.
void fill()
{
    for (int p = 0; p < ObjectColourPalettes::kPaletteCount; ++p) {
        const PaletteSource& source = kSources[p];
        kz::Color* colours = new kz::Color[source.count];
        // The float divisor keeps the fraction: 119 becomes about 0.467 and 255 would become
        // exactly 1.
        for (int c = 0; c < source.count; ++c)
            colours[c] = kz::Color(source.colours[c].r / 255.0f, source.colours[c].g / 255.0f,
                                   source.colours[c].b / 255.0f, 1.0f);
        g_table.palettes.pushBack(colours);
        g_table.counts[p] = source.count;
    }
}

} // namespace

void ObjectColourPalettes::build()
{
    // Threads that arrive during the first call wait until fill is done, so each of them returns
    // to a complete table.
    std::call_once(g_built, fill);
}

int ObjectColourPalettes::getPaletteCount()
{
    // Taken from the array rather than from kPaletteCount, which is what makes lookups before
    // build come out empty.
    return g_table.palettes.getCount();
}

int ObjectColourPalettes::getColourCount(int palette)
{
    // The range is tested before counts is read: after build, both -1 and 15 give 0.
    return palette >= 0 && palette < getPaletteCount() ? g_table.counts[palette] : 0;
}

const kz::Color* ObjectColourPalettes::getColour(int palette, int colour)
{
    // A palette that does not exist has 0 colours, so this test rejects it too.
    if (colour < 0 || colour >= getColourCount(palette))
        return nullptr;
    // Points into the shared table, so the caller must not free it.
    return &g_table.palettes[palette][colour];
}
