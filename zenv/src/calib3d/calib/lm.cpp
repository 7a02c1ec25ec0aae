// The damped least-squares core (calib3d/calib/lm.h): normal equations per
// block, the Schur complement of the block-diagonal part, Marquardt's
// diagonal damping.

#include "calib3d/calib/lm.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <cmath>

namespace zenv {
namespace detail {

namespace {

using MatX = Eigen::MatrixXd;
using VecX = Eigen::VectorXd;

struct Normal {
    MatX U;               // global block of JᵀJ
    VecX gu;              // global part of Jᵀr
    std::vector<MatX> V;  // per-block JᵀJ
    std::vector<MatX> W;  // per-block J_gᵀ J_b
    std::vector<VecX> gv;
    double cost = 0;
    int residuals = 0;
};

bool build(const LmProblem& p, Normal& n) {
    const int G = p.global_count, B = p.block_size;
    n.U = MatX::Zero(G, G);
    n.gu = VecX::Zero(G);
    n.V.assign(p.block_count, MatX::Zero(B, B));
    n.W.assign(p.block_count, MatX::Zero(G, B));
    n.gv.assign(p.block_count, VecX::Zero(B));
    n.cost = 0;
    n.residuals = 0;
    std::vector<double> r, jg, jb;
    for (int b = 0; b < p.block_count; ++b) {
        r.clear();
        jg.clear();
        jb.clear();
        if (!p.evaluate(b, r, jg, jb)) return false;
        const int m = static_cast<int>(r.size());
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> Jg(jg.data(), m, G);
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> Jb(jb.data(), m, B);
        Eigen::Map<const VecX> rv(r.data(), m);
        if (G > 0) {
            n.U.noalias() += Jg.transpose() * Jg;
            n.gu.noalias() += Jg.transpose() * rv;
            n.W[b].noalias() = Jg.transpose() * Jb;
        }
        n.V[b].noalias() = Jb.transpose() * Jb;
        n.gv[b].noalias() = Jb.transpose() * rv;
        n.cost += rv.squaredNorm();
        n.residuals += m;
    }
    return true;
}

bool total_cost(const LmProblem& p, double& cost) {
    cost = 0;
    std::vector<double> r, jg, jb;
    for (int b = 0; b < p.block_count; ++b) {
        r.clear();
        bool ok;
        if (p.residuals) {
            ok = p.residuals(b, r);
        } else {
            ok = p.evaluate(b, r, jg, jb);
        }
        if (!ok) return false;
        for (double v : r) cost += v * v;
    }
    return std::isfinite(cost);
}

// Solves the damped system for the step (dg, db); false when a block or the
// reduced system is not positive definite.
bool solve(const LmProblem& p, const Normal& n, double lambda, VecX& dg, std::vector<VecX>& db) {
    const int G = p.global_count, B = p.block_size;
    std::vector<Eigen::LDLT<MatX>> vinv(p.block_count);
    MatX S = n.U;
    VecX rhs = -n.gu;
    for (int i = 0; i < G; ++i) S(i, i) += lambda * (n.U(i, i) > 0 ? n.U(i, i) : 1.0);
    std::vector<MatX> WVi(p.block_count);
    for (int b = 0; b < p.block_count; ++b) {
        MatX V = n.V[b];
        for (int i = 0; i < B; ++i) V(i, i) += lambda * (V(i, i) > 0 ? V(i, i) : 1.0);
        vinv[b].compute(V);
        if (vinv[b].info() != Eigen::Success || !vinv[b].isPositive()) return false;
        if (G > 0) {
            WVi[b] = vinv[b].solve(n.W[b].transpose()).transpose();  // W V⁻¹
            S.noalias() -= WVi[b] * n.W[b].transpose();
            rhs.noalias() += WVi[b] * n.gv[b];
        }
    }
    dg = VecX::Zero(G);
    if (G > 0) {
        // Fixed parameters: their rows and columns become the identity.
        if (!p.fixed.empty())
            for (int i = 0; i < G; ++i)
                if (p.fixed[i]) {
                    S.row(i).setZero();
                    S.col(i).setZero();
                    S(i, i) = 1;
                    rhs(i) = 0;
                }
        Eigen::LDLT<MatX> s(S);
        if (s.info() != Eigen::Success) return false;
        dg = s.solve(rhs);
        if (!dg.allFinite()) return false;
    }
    db.assign(p.block_count, VecX::Zero(B));
    for (int b = 0; b < p.block_count; ++b) {
        VecX g = -n.gv[b];
        if (G > 0) g.noalias() -= n.W[b].transpose() * dg;
        db[b] = vinv[b].solve(g);
        if (!db[b].allFinite()) return false;
    }
    return true;
}

// The smallest eigenvalue of M scaled to a unit diagonal by `diag` (D^-1/2 M
// D^-1/2): 0 when a parameter has no effect at all.
double scaled_least_eigenvalue(const MatX& M, const VecX& diag) {
    if (M.rows() == 0) return HUGE_VAL;
    VecX s(diag.size());
    for (int i = 0; i < diag.size(); ++i) {
        if (!(diag(i) > 0) || !std::isfinite(diag(i))) return 0;
        s(i) = 1 / std::sqrt(diag(i));
    }
    const MatX scaled = s.asDiagonal() * M * s.asDiagonal();
    if (!scaled.allFinite()) return 0;
    Eigen::SelfAdjointEigenSolver<MatX> es(scaled, Eigen::EigenvaluesOnly);
    return es.info() == Eigen::Success ? es.eigenvalues()(0) : 0;
}

// How well the normal equations at the final state fix the free
// parameters: the least eigenvalue of each block's JᵀJ and of the reduced
// system of the free global parameters (the blocks eliminated), each scaled
// by its parameters' own diagonal, so that 1 is a parameter independent of
// all others and 0 one that the others (or nothing) can stand in for.
double conditioning(const LmProblem& p, const Normal& n, std::vector<double>* variance) {
    const int G = p.global_count;
    double least = HUGE_VAL;
    MatX S = n.U;
    for (int b = 0; b < p.block_count; ++b) {
        least = std::fmin(least, scaled_least_eigenvalue(n.V[b], n.V[b].diagonal()));
        if (!(least > 0)) return 0;
        if (G > 0) {
            Eigen::LDLT<MatX> v(n.V[b]);
            if (v.info() != Eigen::Success) return 0;
            S.noalias() -= n.W[b] * v.solve(n.W[b].transpose());
        }
    }
    std::vector<int> free;
    for (int i = 0; i < G; ++i)
        if (p.fixed.empty() || !p.fixed[i]) free.push_back(i);
    const int F = static_cast<int>(free.size());
    MatX R(F, F);
    VecX d(F);
    for (int i = 0; i < F; ++i) {
        d(i) = n.U(free[i], free[i]);
        for (int j = 0; j < F; ++j) R(i, j) = S(free[i], free[j]);
    }
    least = std::fmin(least, scaled_least_eigenvalue(R, d));
    if (variance && F > 0 && least > 0) {
        // The variances of the free global parameters: σ² (S⁻¹)ᵢᵢ with σ²
        // the cost per degree of freedom.
        const int dof = n.residuals - F - p.block_count * p.block_size;
        const double sigma2 = dof > 0 ? n.cost / dof : HUGE_VAL;
        const MatX inv = R.ldlt().solve(MatX::Identity(F, F));
        variance->assign(G, 0.0);
        for (int i = 0; i < F; ++i) (*variance)[free[i]] = sigma2 * inv(i, i);
    }
    return least;
}

}  // namespace

LmResult levenberg_marquardt(const LmProblem& p, const LmSettings& settings) {
    LmResult result;
    Normal n;
    if (!build(p, n) || !std::isfinite(n.cost)) return result;
    result.ok = true;
    result.cost = n.cost;
    result.residual_count = n.residuals;
    // The state in force at every return is the one n was built at.
    const auto finish = [&]() {
        result.conditioning = conditioning(p, n, &result.variance);
        return result;
    };
    double lambda = 1e-3;
    VecX dg;
    std::vector<VecX> db;
    std::vector<const double*> dbp(p.block_count);
    for (int it = 0; it < settings.max_iterations; ++it) {
        result.iterations = it + 1;
        bool improved = false;
        double step_norm = 0;
        for (int attempt = 0; attempt < 30 && !improved; ++attempt) {
            if (!solve(p, n, lambda, dg, db)) {
                lambda *= 10;
                continue;
            }
            step_norm = dg.squaredNorm();
            for (int b = 0; b < p.block_count; ++b) {
                dbp[b] = db[b].data();
                step_norm += db[b].squaredNorm();
            }
            p.save();
            p.apply(dg.data(), dbp.data());
            double cost;
            if (total_cost(p, cost) && cost <= n.cost) {
                improved = true;
                const double drop = n.cost - cost;
                lambda = std::fmax(lambda / 10, 1e-15);
                Normal next;
                if (!build(p, next) || !std::isfinite(next.cost)) {
                    p.restore();
                    return finish();
                }
                n = std::move(next);
                result.cost = n.cost;
                if (p.stop && p.stop()) return finish();
                if (drop <= settings.relative_tolerance * (cost + 1e-300) ||
                    std::sqrt(step_norm) < settings.step_tolerance)
                    return finish();
            } else {
                p.restore();
                lambda *= 10;
            }
        }
        if (!improved) break;
    }
    return finish();
}

}  // namespace detail
}  // namespace zenv
