# Rules of the model that R code needs as the library applies them.

# Whether a patient can pass its colonisation on during `day`: colonised by
# then (an importation from its colonisation day, an acquisition only from
# the day after) and still on the ward. Vectorised over all arguments; a
# coltime of 0 means not colonised.
in_colonised_population <- function(coltime, imported, dis, day) {
  coltime > 0 & coltime <= day & day <= dis & (coltime < day | imported)
}
