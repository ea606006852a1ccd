// The study context: written once by the run's set-up and read everywhere.
// The header declares these inside extern "C", so they keep their C names.
#include "velquor.h"

int num_patients = 0;
int studyspan = 0;
int num_sequences = 0;
int allneg = 0;
int TP = 0;
