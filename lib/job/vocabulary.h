// The words every subsystem shares: selection codes, beds, carriage directions, the model
// image's plane numbers and control cells, and the row limit. Each value is named here once;
// a file that compares with one of them uses the name.
#ifndef CORVALIN_JOB_VOCABULARY_H_
#define CORVALIN_JOB_VOCABULARY_H_

#include <array>
#include <cstdint>

namespace corvalin {

// Selection codes: one byte per needle in FrontCodes and BackCodes, as the host gives them.
// Upper-case codes use density setting 1 of their bed, lower-case ones setting 2.
inline constexpr uint8_t kCodeNone = 0;
inline constexpr uint8_t kCodeKnit = 'M';
inline constexpr uint8_t kCodeKnit2 = 'm';
inline constexpr uint8_t kCodeTuck = 'F';
inline constexpr uint8_t kCodeTuck2 = 'f';
inline constexpr uint8_t kCodeRelease = 'G';   // the loop is let go, no yarn
inline constexpr uint8_t kCodeRelease2 = 'g';
inline constexpr uint8_t kCodeSelect = 'S';    // selected without yarn, the loop stays
inline constexpr uint8_t kCodeSelect2 = 's';
inline constexpr uint8_t kCodeSplit = 'C';     // the loop is copied to the opposite needle
inline constexpr uint8_t kCodeTransfer = 24;   // the loop moves to the opposite needle
inline constexpr uint8_t kCodeReceive = 25;    // takes the loop of a transfer or split
inline constexpr uint8_t kCodeMarked = '-';    // a marked needle, no stitch
inline constexpr uint8_t kCodeHoldOut = 'H';   // the loop goes out into the holding buffer
inline constexpr uint8_t kCodeHoldIn = 'h';    // a loop comes back from the holding buffer
inline constexpr uint8_t kCodeIdle = 126;      // the model image counts it as no action

// The codes that hand a loop over between the beds (split, transfer and receive).
constexpr bool IsLoopHandover(uint8_t code) {
  return code == kCodeTransfer || code == kCodeReceive || code == kCodeSplit;
}

// Beds have two numberings. Inside the library a bed is an index, 0 front and 1 back:
// RackingBed, the selection's passes, the DynamicDensities pair, the bed of a per-needle
// density row. The collision report that the host reads numbers them 1 front and 2 back.
enum BedIndex : int { kFrontBed = 0, kBackBed = 1 };
enum BedNumber : int { kFrontBedNumber = 1, kBackBedNumber = 2 };
constexpr BedNumber BedNumberOf(BedIndex bed) {
  return bed == kFrontBed ? kFrontBedNumber : kBackBedNumber;
}

// Carriage directions as the row record and ModelRowInfo hold them; LastDirection starts
// blank, so that the first row always counts as a change.
inline constexpr char kMovingLeft = '<';
inline constexpr char kMovingRight = '>';
inline constexpr char kNoDirection = ' ';

// A picture row of the model image: kControlCells left control cells, one cell per needle,
// kControlCells right control cells.
inline constexpr uint32_t kControlCells = 50;

// Plane numbers under which the model planes are written and fetched; there is no plane 3.
enum ModelPlaneNumber : int {
  kModelCarrierPlane = 1,
  kModelRangePlane = 2,
  kModelSymbolPlane = 4,
  kModelDensityPlane = 5,
  kModelTrackPlane = 6,
};
inline constexpr std::array<int, 5> kModelPlaneNumbers = {kModelCarrierPlane, kModelRangePlane,
                                                          kModelSymbolPlane, kModelDensityPlane,
                                                          kModelTrackPlane};

// Knitting rows, simulated rows and picture rows are counted in 16-bit words: the stores are
// indexed by them and every parameter block carries them in 16 bits, so 65535 is the last
// row any count reaches.
inline constexpr uint16_t kRowLimit = 65535;

// UsedMin before any needle of the model image was used.
inline constexpr uint16_t kNoNeedleUsed = 65535;

}  // namespace corvalin

#endif  // CORVALIN_JOB_VOCABULARY_H_
