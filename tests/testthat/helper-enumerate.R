# The model written out a second time, for wards small enough to list every
# state: the log-likelihood, vectorised over many states at once, and the
# valid states the exact kernel moves among.  States are held as four
# matrices (one row per state, one column per patient): coltime, source,
# group and imported.

# Four patients over 12 days with long overlapping stays.  Patients 1 to 3
# test positive once (patient 2 also negative on day 4) and start as
# importations founding their own groups; patient 4 is never screened.
# Admissions on days 1, 2 and 3 let an importation join a group holding two
# earlier ones; at beta 0.005 acquisitions still carry about half the mass.
enum_ward <- function() {
  span <- 12L
  pid <- 1:4
  results <- matrix(-1L, 4, span + 1L)
  results[, 1] <- pid
  results[cbind(c(1, 2, 2, 3), c(7, 8, 4, 6) + 1L)] <- c(1L, 1L, 0L, 1L)
  list(
    span = span, pid = pid,
    adm = c(2L, 3L, 1L, 3L), dis = c(10L, 12L, 9L, 11L),
    coltime = c(2L, 3L, 1L, 0L), source = c(1L, 2L, 3L, 0L), group = c(1L, 2L, 3L, 0L),
    results = results,
    seq_pid = 1:3,
    distance = matrix(c(0L, 3L, 1L,
                        3L, 0L, 6L,
                        1L, 6L, 0L), 3, byrow = TRUE)
  )
}

# The sampler's starting values; `p` and `z` are held near them by priors
# of weight `weight`, the others by step sizes too small to move them.
enum_params <- c(p = 0.05, z = 0.75, beta = 0.005, gamma = 0.1, gamma_G = 0.05, tpar = 0.8)

enum_held_prior <- function(weight = 1e7) {
  p <- enum_params[["p"]]
  z <- enum_params[["z"]]
  c(weight * c(p, 1 - p), weight * c(z, 1 - z), 1, 1, 1, 1)
}

# The 21 arguments of network_mcmc() for a ward, starting from its own
# network unless `start` (a one-row state) replaces it.
enum_args <- function(ward, genmodel, augmode, n_iter, n_aug, dir, start = NULL,
                      run_id = 1L) {
  if (!is.null(start)) {
    ward$coltime <- start$coltime[1, ]
    ward$source <- start$source[1, ]
    ward$group <- start$group[1, ]
  }
  list(
    num_patients = length(ward$pid), pid = ward$pid, adm = ward$adm, dis = ward$dis,
    coltime = ward$coltime, source = ward$source, group = ward$group,
    results = ward$results, genmodel = genmodel,
    num_sequences = length(ward$seq_pid), seq_pid = ward$seq_pid, distance = ward$distance,
    n_iter = n_iter, n_aug = n_aug, studyspan = ward$span,
    stepsd = rep(1e-30, 4), prior = enum_held_prior(), run_id = run_id,
    out_prefix = file.path(dir, ""), print_exp = 6, augmode = augmode
  )
}

enum_first_positive <- function(ward, i) {
  row <- ward$results[max(which(ward$results[, 1] == ward$pid[i])), ]
  days <- seq(ward$adm[i], ward$dis[i])
  pos <- days[row[days + 1L] == 1L]
  if (length(pos) > 0) pos[1] else ward$dis[i]
}

# ---- Log-likelihood -------------------------------------------------------

# Colonised population of every day: a K x span matrix.  An importation
# counts from its colonisation day, an acquisition from the day after, both
# up to discharge.
enum_census <- function(st, ward) {
  K <- nrow(st$coltime)
  C <- matrix(0L, K, ward$span)
  for (i in seq_along(ward$pid)) {
    ct <- st$coltime[, i]
    for (d in seq_len(ward$span)) {
      C[, d] <- C[, d] + (ct != 0 & ct <= d & d <= ward$dis[i] &
                          (ct < d | st$imported[, i] == 1))
    }
  }
  C
}

# The terms of the log-likelihood that do not involve p and z, and the two
# counts that do, for every state.
enum_loglik_terms <- function(st, ward, params, genmodel) {
  K <- nrow(st$coltime)
  N <- length(ward$pid)
  beta <- params[["beta"]]
  C <- enum_census(st, ward)
  S <- cbind(0, t(apply(C, 1, cumsum)))  # S[, d + 1] = C(1) + ... + C(d)
  avoided <- function(from, to) {       # C(from) + ... + C(to), 0 when empty
    ifelse(to >= from, S[cbind(seq_len(K), pmax(to, 0) + 1)] - S[cbind(seq_len(K), from)], 0)
  }
  trans <- numeric(K)
  fn <- numeric(K)
  for (i in seq_len(N)) {
    ct <- st$coltime[, i]
    acq <- st$imported[, i] == 0 & st$source[, i] != 0
    none <- st$imported[, i] == 0 & st$source[, i] == 0
    c_t <- C[cbind(seq_len(K), pmax(ct, 1))]
    trans <- trans + ifelse(acq, log1p(-exp(-beta * c_t)) - log(c_t) -
                                 beta * avoided(rep(ward$adm[i], K), ct - 1), 0)
    trans <- trans - ifelse(none, beta * avoided(rep(ward$adm[i], K), rep(ward$dis[i], K)), 0)
    row <- ward$results[max(which(ward$results[, 1] == ward$pid[i])), ]
    neg <- which(row[-1] == 0L)
    for (d in neg) fn <- fn + (ct != 0 & ct <= d & d <= ward$dis[i])
  }
  list(n_imports = rowSums(st$imported), fn = fn,
       other = trans + enum_genetic_term(st, ward, params, genmodel))
}

enum_genetic_term <- function(st, ward, params, genmodel) {
  K <- nrow(st$coltime)
  out <- numeric(K)
  if (!genmodel %in% 1:2) return(out)
  pair <- function(q, d) log(q) + d * log(1 - q)
  group_of <- function(p) {
    i <- match(p, ward$pid)
    if (is.na(i)) rep(0L, K) else st$group[, i]
  }
  seqs <- ward$seq_pid
  for (j in seq_along(seqs)[-1]) {
    P <- seqs[j]
    on <- st$coltime[, match(P, ward$pid)] > 0
    for (k in seq_len(j - 1)) {
      d <- ward$distance[j, k]
      same <- group_of(P) == group_of(seqs[k])
      term <- if (genmodel == 1) {
        ifelse(same, pair(params[["gamma"]], d), pair(params[["gamma_G"]], d))
      } else if (seqs[k] == P) {
        ifelse(same, pair(params[["gamma"]], d), pair(params[["gamma_G"]], d))
      } else {
        ifelse(same, pair(params[["gamma"]] * params[["tpar"]], d), pair(params[["gamma_G"]], d))
      }
      out <- out + ifelse(on, term, 0)
    }
  }
  if (genmodel == 1) {
    imp <- st$imported == 1
    groups <- ifelse(imp & st$group > 0, st$group, NA)
    G <- apply(groups, 1, function(g) length(unique(g[!is.na(g)])))
    I <- rowSums(imp)
    out <- out + G * log(params[["tpar"]]) + (I - G) * log(1 - params[["tpar"]])
  }
  out
}

# Positive results on colonised days, counted once on the starting network.
enum_start_tp <- function(ward) {
  tp <- 0L
  for (i in which(ward$coltime != 0)) {
    row <- ward$results[max(which(ward$results[, 1] == ward$pid[i])), ]
    tp <- tp + sum(row[seq(ward$coltime[i], ward$dis[i]) + 1L] == 1L)
  }
  tp
}

enum_loglik_from_terms <- function(terms, p, z, N, tp) {
  terms$n_imports * log(p) + (N - terms$n_imports) * log(1 - p) +
    tp * log(z) + terms$fn * log(1 - z) + terms$other
}

enum_loglik <- function(st, ward, params, genmodel) {
  terms <- enum_loglik_terms(st, ward, params, genmodel)
  enum_loglik_from_terms(terms, params[["p"]], params[["z"]], length(ward$pid),
                         enum_start_tp(ward))
}

# The weight the exact kernel gives the group labels, per state: a member
# of a group takes k / O, the share of its O earlier importations that carry
# the group, and without a genetic term the proposals' own group draw (0.4 to
# found, 0.6 to join) weighs founders too.  1 under TD.  Under IS an
# importation with no earlier one founds its group with certainty: the
# factor tpar the group term gave it is taken away.
enum_label_weight <- function(st, ward, genmodel, tpar = enum_params[["tpar"]]) {
  K <- nrow(st$coltime)
  out <- numeric(K)
  if (genmodel == 2) return(out)
  imp <- st$imported == 1
  for (h in seq_along(ward$pid)) {
    earlier_adm <- ward$adm < ward$adm[h]
    earlier <- rowSums(imp[, earlier_adm, drop = FALSE])
    carrying <- rowSums(imp[, earlier_adm, drop = FALSE] &
                          st$group[, earlier_adm, drop = FALSE] == st$group[, h])
    own <- st$group[, h] == ward$pid[h]
    term <- if (genmodel == 1) {
      ifelse(own, ifelse(earlier == 0, -log(tpar), 0), log(carrying / earlier))
    } else {
      ifelse(own, log(ifelse(earlier == 0, 1, 0.4)), log(0.6 * carrying / earlier))
    }
    out <- out + ifelse(imp[, h], term, 0)
  }
  out
}

# ---- Valid states ---------------------------------------------------------

# Every valid state of the ward.  Patients colonised at the start stay
# colonised; the others stay free of it unless additions run (augmode 2,
# under every genetic model for the exact kernel).  Importations are colonised on admission, acquisitions between
# admission and the first positive result from a patient colonised by then
# and still on the ward; groups follow the founder rule
# (`enum_group_labellings`).
enum_valid_states <- function(ward, genmodel, augmode) {
  N <- length(ward$pid)
  addable <- augmode >= 2
  options <- lapply(seq_len(N), function(i) {
    colonised <- ward$coltime[i] != 0
    none <- data.frame(coltime = 0L, source = 0L, imported = 0L)
    if (!colonised && !addable) return(none)
    days <- seq(ward$adm[i], enum_first_positive(ward, i))
    others <- ward$pid[-i]
    acq <- data.frame(coltime = rep(days, each = length(others)),
                      source = rep(others, length(days)), imported = 0L)
    rbind(if (!colonised) none,
          data.frame(coltime = ward$adm[i], source = ward$pid[i], imported = 1L), acq)
  })
  grid <- expand.grid(lapply(options, function(o) seq_len(nrow(o))))
  pick <- function(field) {
    sapply(seq_len(N), function(i) options[[i]][[field]][grid[[i]]])
  }
  st <- list(coltime = pick("coltime"), source = pick("source"), imported = pick("imported"))
  if (!is.matrix(st$coltime)) st <- lapply(st, function(m) matrix(m, 1))

  ok <- rep(TRUE, nrow(st$coltime))
  for (i in seq_len(N)) {
    t <- st$coltime[, i]
    acq <- st$imported[, i] == 0 & st$source[, i] != 0
    for (j in seq_len(N)[-i]) {
      from_j <- acq & st$source[, i] == ward$pid[j]
      cj <- st$coltime[, j]
      present <- cj != 0 & t <= ward$dis[j] & (cj < t | (cj == t & st$imported[, j] == 1))
      ok <- ok & !(from_j & !present)
    }
  }
  st <- lapply(st, function(m) m[ok, , drop = FALSE])
  enum_with_groups(st, ward, genmodel)
}

# Every way of labelling the importations `imp` (logical, by patient): each
# founds its own group (label = own pid) or joins a founder admitted
# strictly earlier.  Under TD every importation is alone.
enum_group_labellings <- function(imp, ward, genmodel) {
  N <- length(imp)
  order_in <- which(imp)[order(ward$adm[imp])]
  out <- list()
  grow <- function(k, lab) {
    if (k > length(order_in)) {
      out[[length(out) + 1L]] <<- lab
      return(invisible())
    }
    h <- order_in[k]
    choices <- ward$pid[h]
    if (genmodel != 2) {
      founders <- which(imp & lab == ward$pid & ward$adm < ward$adm[h])
      choices <- c(choices, ward$pid[founders])
    }
    for (g in choices) {
      lab[h] <- g
      grow(k + 1L, lab)
    }
  }
  grow(1L, integer(N))
  do.call(rbind, out)
}

enum_with_groups <- function(st, ward, genmodel) {
  N <- length(ward$pid)
  pattern <- apply(st$imported, 1, paste, collapse = "")
  pieces <- lapply(unique(pattern), function(pat) {
    rows <- which(pattern == pat)
    labs <- enum_group_labellings(st$imported[rows[1], ] == 1, ward, genmodel)
    r <- rep(rows, each = nrow(labs))
    l <- rep(seq_len(nrow(labs)), length(rows))
    list(rows = r, group = labs[l, , drop = FALSE])
  })
  rows <- unlist(lapply(pieces, `[[`, "rows"))
  out <- lapply(st, function(m) m[rows, , drop = FALSE])
  out$group <- do.call(rbind, lapply(pieces, `[[`, "group"))
  # Acquisitions carry their source's group; sources are colonised strictly
  # earlier, so N passes reach the end of every chain.
  for (pass in seq_len(N)) {
    for (i in seq_len(N)) {
      acq <- out$imported[, i] == 0 & out$source[, i] != 0
      src <- match(out$source[, i], ward$pid)
      idx <- cbind(seq_along(src), ifelse(is.na(src), 1L, src))
      out$group[, i] <- ifelse(acq, out$group[idx], out$group[, i])
    }
  }
  out
}

enum_key <- function(m) do.call(paste, as.data.frame(m))

# The target law of a key of the states (their source vectors, say):
# exp(loglikelihood) summed over the valid states that share a key,
# normalised.
enum_law <- function(keys, ll) {
  law <- tapply(exp(ll - max(ll)), keys, sum)
  law / sum(law)
}

enum_sources_and_groups <- function(source, group) paste(enum_key(source), enum_key(group))

# ---- Traces ---------------------------------------------------------------

enum_read_trace <- function(path, N) {
  matrix(scan(path, quiet = TRUE), ncol = 10 + 2 * N, byrow = TRUE)
}

enum_trace_sources <- function(tr, N) tr[, 10 + seq_len(N), drop = FALSE]
enum_trace_groups <- function(tr, N) tr[, 10 + N + seq_len(N), drop = FALSE]

enum_total_variation <- function(law, keys) {
  seen <- table(keys) / length(keys)
  all <- union(names(law), names(seen))
  a <- ifelse(all %in% names(law), law[all], 0)
  b <- ifelse(all %in% names(seen), seen[all], 0)
  sum(abs(a - b)) / 2
}

# Largest gap between each line's log-likelihood (field 10) and the
# closest R log-likelihood, at the line's own parameters, among the valid
# states with the line's sources and groups (the trace does not show the
# colonisation days, which tell those states apart).  Inf for a line whose
# sources and groups belong to no valid state.
enum_loglik_gap <- function(tr, st, terms, ward) {
  N <- length(ward$pid)
  tp <- enum_start_tp(ward)
  line_key <- enum_sources_and_groups(enum_trace_sources(tr, N), enum_trace_groups(tr, N))
  st_key <- enum_sources_and_groups(st$source, st$group)
  by_state <- split(seq_along(st_key), st_key)
  worst <- 0
  for (key in unique(line_key)) {
    lines <- which(line_key == key)
    cand <- by_state[[key]]
    if (is.null(cand)) return(Inf)
    sub <- lapply(terms, `[`, cand)
    gaps <- vapply(lines, function(l) {
      ll <- enum_loglik_from_terms(sub, tr[l, 1], tr[l, 2], N, tp)
      min(abs(ll - tr[l, 10]))
    }, numeric(1))
    worst <- max(worst, gaps)
  }
  worst
}

# One run of a kernel on the ward; the trace as a matrix.
enum_run <- function(sampler, ward, genmodel, augmode, n_iter, n_aug, seed, dir) {
  args <- enum_args(ward, genmodel, augmode, n_iter, n_aug, dir)
  set.seed(seed)
  # A file takes the console, which can run to many lines (an addition
  # proposed when everybody is colonised prints an error line each time).
  log <- file(file.path(dir, "console.txt"), open = "wt")
  sink(log)
  on.exit({
    sink()
    close(log)
  })
  run <- do.call(sampler, args)
  enum_read_trace(run$trace, length(ward$pid))
}
