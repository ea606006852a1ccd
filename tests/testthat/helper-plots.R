# Six patients over 20 days, ten iterations: 1 imported on day 2 colonises
# 2 (day 5) who colonises 3 (day 8, in 3 of the iterations from 1 instead);
# 4 imported on day 10 colonises 5 (day 12); 6 never colonised. Patients 1
# to 5 have a positive swab, 3 also a negative one.
plot_fit <- function(dates = FALSE) {
  adm <- c(1, 3, 6, 9, 11, 2)
  dis <- c(9, 12, 15, 18, 20, 19)
  origin <- as.Date("2024-03-01")
  day <- function(x) if (dates) origin + x - 1 else x
  d <- ward_data(data.frame(pid = c("A", "B", "C", "D", "E", "F"), adm = day(adm), dis = day(dis)),
                 data.frame(pid = c("A", "B", "C", "C", "D", "E"),
                            day = day(c(3, 7, 7, 10, 11, 14)), result = c(1, 1, 0, 1, 1, 1)))
  src <- matrix(c(1, 1, 2, 4, 4, 0), 10, 6, byrow = TRUE)
  src[8:10, 3] <- 1
  days <- matrix(c(2, 5, 8, 10, 12, 0), 10, 6, byrow = TRUE)
  fit_with_days(d, src, days)
}
