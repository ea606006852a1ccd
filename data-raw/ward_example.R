# Builds data/ward_example.rda, the simulated study shipped with the package.
# Run from the package root: Rscript data-raw/ward_example.R
for (f in c("R/read.R", "R/conditions.R", "R/data.R", "R/data_days.R", "R/data_ids.R",
            "R/data_problems.R", "R/data_results.R",
            "R/data_sequences.R", "R/simulate.R")) source(f)

set.seed(20240611)
ward_example <- simulate_ward(num_patients = 150, studyspan = 120, p = 0.1, z = 0.8,
                              beta = 0.015, gamma = 0.1, gamma_G = 0.01, tpar = 0.5,
                              genetic_model = "IS", n_sequences = 40, mean_stay = 8,
                              screen_every = 3)
stopifnot(length(ward_example$data$seq_pid) == 40)
print(ward_example)
save(ward_example, file = "data/ward_example.rda", compress = "xz", version = 2)
