// The damped least-squares core (calib3d/calib/lm.h): normal equations per
// block, the Schur complement of the block-diagonal part, Marquardt's
// diagonal damping.

#include "calib3d/calib/lm.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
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

}  // namespace

LmResult levenberg_marquardt(const LmProblem& p, const LmSettings& settings) {
    LmResult result;
    Normal n;
    if (!build(p, n) || !std::isfinite(n.cost)) return result;
    result.ok = true;
    result.cost = n.cost;
    result.residual_count = n.residuals;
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
                    return result;
                }
                n = std::move(next);
                result.cost = n.cost;
                if (drop <= settings.relative_tolerance * (cost + 1e-300) ||
                    std::sqrt(step_norm) < settings.step_tolerance)
                    return result;
            } else {
                p.restore();
                lambda *= 10;
            }
        }
        if (!improved) break;
    }
    return result;
}

}  // namespace detail
}  // namespace zenv
