// The twenty stores of the library, created at load in this order and kept for the process.
#ifndef CORVALIN_STORE_OBJECT_SET_H_
#define CORVALIN_STORE_OBJECT_SET_H_

#include "store/objekt_var.h"

namespace corvalin {

struct ObjectSet {
  explicit ObjectSet(BlockGroups* g)
      : SymbolPlane(g, 1), ColourPlane(g, 1), LoopPlane(g, 2), DensityPlane(g, 3),
        BarColourPlane(g, 1), BarPathPlane(g, 1), BarSymbolPlane(g, 1),
        FrontJacquardPlane(g, 4), BackJacquardPlane(g, 5),
        ModelCarrierPlane(g), ModelSymbolPlane(g), ModelRangePlane(g), ModelTrackPlane(g),
        ModelDensityPlane(g),
        CarrierStates(g), Rows(g), CarrierInfos(g), ModelRowInfos(g), NeedleInfos(g),
        NeedleActions(g) {}

  // Simulation planes 1 to 9.
  T_SimInfo SymbolPlane, ColourPlane, LoopPlane, DensityPlane;
  T_SimInfo BarColourPlane, BarPathPlane, BarSymbolPlane;
  T_SimInfo FrontJacquardPlane, BackJacquardPlane;
  // Model-image stores 1 to 5.
  T_ModBild ModelCarrierPlane, ModelSymbolPlane, ModelRangePlane, ModelTrackPlane;
  T_ModBild ModelDensityPlane;
  T_SimFf CarrierStates;           // carrier-state store
  T_StrickZeile Rows;              // row store
  T_FfAngabe CarrierInfos;         // carrier-info store
  T_ModZusatzInfo ModelRowInfos;   // model-extra store
  T_NadelInfo NeedleInfos;         // needle-info store
  T_NadelAktion NeedleActions;     // needle-action store; its user empties it before each use

  T_SimInfo& SimPlane(int number) {
    T_SimInfo* planes[] = {&SymbolPlane, &ColourPlane, &LoopPlane, &DensityPlane,
                           &BarColourPlane, &BarPathPlane, &BarSymbolPlane,
                           &FrontJacquardPlane, &BackJacquardPlane};
    return *planes[number - 1];
  }

  // Empties every store but the needle-action store, in creation order.
  void EmptyAll() {
    T_ObjektVar* stores[] = {&SymbolPlane, &ColourPlane, &LoopPlane, &DensityPlane,
                             &BarColourPlane, &BarPathPlane, &BarSymbolPlane,
                             &FrontJacquardPlane, &BackJacquardPlane, &ModelCarrierPlane,
                             &ModelSymbolPlane, &ModelRangePlane, &ModelTrackPlane,
                             &ModelDensityPlane, &CarrierStates, &Rows, &CarrierInfos,
                             &ModelRowInfos, &NeedleInfos};
    for (T_ObjektVar* store : stores) store->SetCount(0);
  }
};

}  // namespace corvalin

#endif  // CORVALIN_STORE_OBJECT_SET_H_
